import { describe, expect, it } from "vitest";
import type { BusinessDesign, BusinessDesignPatch, DesignStatus } from "./business-design";
import { applyBusinessDesignPatch } from "./design-patch";
import { createEmptyBusinessDesign } from "./design-values";
import { expectInvalid, fullDesign } from "../../test-support/design-fixture";

const SAVED_AT = "2025-03-01T00:00:00.000Z";

function storedWith(status: DesignStatus): BusinessDesign {
  return { ...fullDesign("bd_1", "cmp_1"), status };
}

describe("saving progress: status and step", () => {
  it.each<[DesignStatus, BusinessDesignPatch, DesignStatus]>([
    ["draft", {}, "in_progress"],
    ["in_progress", {}, "in_progress"],
    ["completed", {}, "completed"],
    ["completed", { status: "in_progress" }, "in_progress"],
    ["draft", { status: "completed" }, "completed"],
  ])("a %s design saved with %j becomes %s", (stored, patch, expected) => {
    expect(applyBusinessDesignPatch(storedWith(stored), patch, SAVED_AT).status).toBe(expected);
  });

  it("stamps the save time and keeps the step unless one is given", () => {
    const stored = storedWith("in_progress");
    expect(applyBusinessDesignPatch(stored, {}, SAVED_AT)).toMatchObject({
      updatedAt: SAVED_AT,
      createdAt: stored.createdAt,
      wizardStepIndex: 8,
    });
    expect(applyBusinessDesignPatch(stored, { wizardStepIndex: 0 }, SAVED_AT).wizardStepIndex).toBe(
      0,
    );
  });
});

describe("saving progress: sections merge field by field", () => {
  it.each([
    ["a field the patch does not name keeps its value", { genre: "エンタメ" }, "副業ライティング"],
    ["a field given as undefined keeps its value", { theme: undefined }, "副業ライティング"],
    ["a field given as null is cleared", { theme: null }, null],
    ["a field given as blanks is cleared", { theme: " \u3000" }, null],
    ["a field given new text takes it trimmed", { theme: " 料理 " }, "料理"],
  ])("%s", (_, theme, expected) => {
    const design = applyBusinessDesignPatch(storedWith("in_progress"), { theme }, SAVED_AT);
    expect(design.theme.theme).toBe(expected);
    expect(design.theme.market).toBe("会社員");
  });

  it("leaves sections and lists the patch does not hold as stored", () => {
    const stored = storedWith("in_progress");
    const design = applyBusinessDesignPatch(stored, { concept: { whoFor: "学生に" } }, SAVED_AT);
    const { concept, updatedAt, ...rest } = design;
    const { concept: storedConcept, updatedAt: storedAt, ...storedRest } = stored;
    expect(rest).toEqual(storedRest);
    expect(concept).toEqual({ ...storedConcept, whoFor: "学生に" });
    expect([updatedAt, storedAt]).toEqual([SAVED_AT, stored.updatedAt]);
  });
});

describe("saving progress: lists replace and certainty marks apply in order", () => {
  it("replaces each given list whole, empty lists included", () => {
    const design = applyBusinessDesignPatch(
      storedWith("in_progress"),
      { media: [{ mediumKey: "line", usage: "use" }], funnel: [], roadmap: [], unresolved: [] },
      SAVED_AT,
    );
    expect(design.media).toEqual([{ mediumKey: "line", usage: "use" }]);
    expect([design.funnel, design.roadmap, design.unresolved]).toEqual([[], [], []]);
  });

  it("sets each mark over a copy of the stored ones, a later mark for a key winning", () => {
    const stored = storedWith("in_progress");
    const design = applyBusinessDesignPatch(
      stored,
      {
        certainties: [
          { section: "theme", fieldKey: "genre", certainty: "confirmed" },
          { section: "theme", fieldKey: "theme", certainty: "unknown" },
          { section: "theme", fieldKey: "genre", certainty: "hypothesis" },
        ],
      },
      SAVED_AT,
    );
    expect(design.certainties.theme).toEqual({ theme: "unknown", genre: "hypothesis" });
    expect(design.certainties.target).toEqual({ pains: "hypothesis" });
    expect(stored.certainties.theme).toEqual({ theme: "confirmed" });
  });
});

describe("saving progress: a broken rule throws before anything is built", () => {
  it.each<[string, unknown, string]>([
    ["an unknown status", { status: "done" }, "invalid design status"],
    ["a status given as null", { status: null }, "invalid design status"],
    ["step index 10", { wizardStepIndex: 10 }, "wizard step index is invalid"],
    [
      "a section field that is no text",
      { offer: { mainProduct: 1 } },
      "main product must be a string",
    ],
    ["media given as null", { media: null }, "media must be an array"],
    [
      "a funnel with a repeated index",
      {
        funnel: [
          { nodeId: "a", orderIndex: 0, channelKey: "sns", label: "a" },
          { nodeId: "b", orderIndex: 0, channelKey: "sns", label: "b" },
        ],
      },
      "duplicate funnel order index",
    ],
    [
      "a roadmap cycle",
      {
        roadmap: [
          { stepId: "a", title: "A", orderIndex: 0, status: "not_started", dependsOn: ["b"] },
          { stepId: "b", title: "B", orderIndex: 1, status: "not_started", dependsOn: ["a"] },
        ],
      },
      "roadmap has a dependency cycle",
    ],
    [
      "an unresolved item without question",
      { unresolved: [{ itemId: "q", createdAt: SAVED_AT }] },
      "unresolved question is required",
    ],
    [
      "certainties that are no list",
      { certainties: { section: "theme" } },
      "certainties must be an array",
    ],
    [
      "a mark on a key of another section",
      { certainties: [{ section: "funnel", fieldKey: "theme", certainty: "unknown" }] },
      "unknown field key for section funnel: theme",
    ],
  ])("%s", (_, patch, message) => {
    const stored = createEmptyBusinessDesign("bd_1", "cmp_1", SAVED_AT);
    expectInvalid(
      () => applyBusinessDesignPatch(stored, patch as BusinessDesignPatch, SAVED_AT),
      message,
    );
  });
});
