import { describe, expect, it } from "vitest";
import { CERTAINTY_SECTIONS, type CertaintyMap } from "./business-design";
import {
  certaintyMatrix,
  createEmptyBusinessDesign,
  emptyCertaintyMap,
  sectionMarkedUnknown,
  wizardProgress,
} from "./design-values";
import { expectInvalid } from "../../test-support/design-fixture";

const NOW = "2025-01-31T09:00:00.000Z";

describe("empty design", () => {
  it("starts as a draft on the first step with every medium undecided", () => {
    const design = createEmptyBusinessDesign(" bd_1 ", "cmp_1", NOW);
    expect(design).toMatchObject({
      designId: "bd_1",
      status: "draft",
      wizardStepIndex: 0,
      schemaVersion: 1,
      createdAt: NOW,
      updatedAt: NOW,
      funnel: [],
      roadmap: [],
      unresolved: [],
    });
    expect(design.media.map((m) => `${m.mediumKey}:${m.usage}`)).toEqual([
      "wordpress_blog:undecided",
      "note:undecided",
      "substack:undecided",
      "x:undecided",
      "threads:undecided",
      "instagram:undecided",
      "youtube:undecided",
      "email_newsletter:undecided",
      "line:undecided",
      "other:undecided",
    ]);
    expect(Object.values(design.theme)).toEqual([null, null, null, null]);
    expect(design.certainties).toEqual(emptyCertaintyMap());
  });

  it.each([
    ["a blank design id", " ", "cmp_1", "design id is required"],
    [
      "a company id of 121 characters",
      "bd_1",
      "c".repeat(121),
      "company id must be at most 120 characters",
    ],
  ])("refuses %s", (_, designId, companyId, message) => {
    expectInvalid(() => createEmptyBusinessDesign(designId, companyId, NOW), message);
  });
});

describe("certainty matrix", () => {
  it("has 48 entries, every field of every section unknown, for a new design", () => {
    const matrix = certaintyMatrix(emptyCertaintyMap());
    expect(CERTAINTY_SECTIONS.map((section) => Object.keys(matrix[section]).length)).toEqual([
      7, 4, 7, 6, 6, 10, 6, 1, 1,
    ]);
    expect(new Set(CERTAINTY_SECTIONS.flatMap((s) => Object.values(matrix[s])))).toEqual(
      new Set(["unknown"]),
    );
  });

  it("keeps known marks and reads foreign values, foreign keys and missing sections as unknown", () => {
    const stored = {
      theme: { genre: "hypothesis", market: "certain", bogus: "confirmed" },
      funnel: { structure: "confirmed" },
    } as unknown as Partial<CertaintyMap>;
    const matrix = certaintyMatrix(stored);
    expect(matrix.theme).toEqual({
      theme: "unknown",
      market: "unknown",
      genre: "hypothesis",
      strengthLink: "unknown",
    });
    expect(matrix.funnel).toEqual({ structure: "confirmed" });
    expect(matrix.roadmap).toEqual({ structure: "unknown" });
  });
});

describe("wizard progress", () => {
  it.each([
    [0, 1, 10],
    [4, 5, 50],
    [6, 7, 70],
    [9, 10, 100],
  ])("step index %s is step %s of 10 at %s %", (index, stepNumber, percent) => {
    expect(wizardProgress(index)).toEqual({ stepNumber, stepCount: 10, percent });
  });

  it("refuses an index past the review step", () => {
    expectInvalid(() => wizardProgress(10), "wizard step index is invalid");
  });
});

describe("section marked unknown", () => {
  it.each([
    ["funnel", ["structure"]],
    ["theme", ["theme", "market", "genre", "strengthLink"]],
  ] as const)("marks every field key of %s unknown", (section, keys) => {
    expect(sectionMarkedUnknown(section)).toEqual(
      keys.map((fieldKey) => ({ section, fieldKey, certainty: "unknown" })),
    );
  });

  it("marks each of the ten media", () => {
    expect(sectionMarkedUnknown("media")).toHaveLength(10);
  });
});
