import { describe, expect, it } from "vitest";
import { validateRoadmap } from "./roadmap";
import { expectInvalid } from "../../test-support/design-fixture";

const step = (stepId: string, orderIndex: number, fields: Record<string, unknown> = {}) => ({
  stepId,
  title: `step ${stepId}`,
  orderIndex,
  status: "not_started",
  dependsOn: [] as unknown[],
  ...fields,
});

describe("roadmap dependencies", () => {
  it.each([
    [
      "a step that depends on itself",
      [step("a", 0, { dependsOn: ["a"] })],
      "roadmap step cannot depend on itself",
    ],
    [
      "a dependency outside the list",
      [step("a", 0, { dependsOn: ["zz"] })],
      "roadmap dependency missing: zz",
    ],
    [
      "a dependency on an untrimmed id",
      [step("a", 0), step("b", 1, { dependsOn: [" a"] })],
      "roadmap dependency missing:  a",
    ],
    [
      "two steps that depend on each other",
      [step("a", 0, { dependsOn: ["b"] }), step("b", 1, { dependsOn: ["a"] })],
      "roadmap has a dependency cycle",
    ],
    [
      "a cycle of three behind an acyclic start",
      [
        step("start", 0, { dependsOn: ["a"] }),
        step("a", 1, { dependsOn: ["b"] }),
        step("b", 2, { dependsOn: ["c"] }),
        step("c", 3, { dependsOn: ["a"] }),
      ],
      "roadmap has a dependency cycle",
    ],
    [
      "dependencies that are no list",
      [step("a", 0, { dependsOn: "b" })],
      "roadmap dependsOn must be an array",
    ],
  ])("refuse %s", (_, roadmap, message) => {
    expectInvalid(() => validateRoadmap(roadmap), message);
  });

  it("accepts a diamond, where two paths meet without a cycle", () => {
    const roadmap = validateRoadmap([
      step("d", 3, { dependsOn: ["b", "c"] }),
      step("b", 1, { dependsOn: ["a"] }),
      step("c", 2, { dependsOn: ["a"] }),
      step("a", 0),
    ]);
    expect(roadmap.map((s) => [s.stepId, s.dependsOn])).toEqual([
      ["a", []],
      ["b", ["a"]],
      ["c", ["a"]],
      ["d", ["b", "c"]],
    ]);
  });

  it("walks a chain of 20 000 steps without exhausting the stack", () => {
    const chain = Array.from({ length: 20_000 }, (_, i) =>
      step(`s${i}`, i, { dependsOn: i === 0 ? [] : [`s${i - 1}`] }),
    );
    expect(validateRoadmap(chain)).toHaveLength(20_000);
    chain[0].dependsOn = ["s19999"];
    expectInvalid(() => validateRoadmap(chain), "roadmap has a dependency cycle");
  });

  it("keeps a dependency listed twice once, in first-seen order", () => {
    const roadmap = validateRoadmap([
      step("a", 0),
      step("b", 1),
      step("c", 2, { dependsOn: ["b", "a", "b"] }),
    ]);
    expect(roadmap[2].dependsOn).toEqual(["b", "a"]);
  });
});

describe("roadmap steps", () => {
  it.each([
    ["not a list", { stepId: "a" }, "roadmap must be an array"],
    ["a missing id", [step("", 0)], "roadmap step id is required"],
    ["a repeated id once trimmed", [step("a", 0), step(" a ", 1)], "duplicate roadmap step id"],
    ["a fractional index", [step("a", 1.5)], "roadmap order index is invalid"],
    ["a repeated index", [step("a", 0), step("b", 0)], "duplicate roadmap order index"],
    ["an unknown status", [step("a", 0, { status: "done" })], "invalid roadmap status"],
    ["a blank title", [step("a", 0, { title: " \u3000" })], "roadmap title is required"],
    [
      "a title of 201 characters",
      [step("a", 0, { title: "t".repeat(201) })],
      "roadmap title must be at most 200 characters",
    ],
    [
      "a description of 2001 characters",
      [step("a", 0, { description: "d".repeat(2001) })],
      "roadmap description must be at most 2000 characters",
    ],
    ["notes given as a number", [step("a", 0, { notes: 3 })], "roadmap notes must be a string"],
    [
      "a completion time of 65 characters",
      [step("a", 0, { status: "completed", completedAt: "t".repeat(65) })],
      "completedAt must be at most 64 characters",
    ],
  ])("refuse %s", (_, roadmap, message) => {
    expectInvalid(() => validateRoadmap(roadmap), message);
  });

  it("checks every step's own fields before any dependency", () => {
    const roadmap = [step("a", 0, { dependsOn: ["missing"] }), step("b", 1, { status: "done" })];
    expectInvalid(() => validateRoadmap(roadmap), "invalid roadmap status");
  });

  it.each([
    ["completed", "2025-01-20T08:00:00.000Z"],
    ["in_progress", null],
    ["blocked", null],
  ])("keeps the completion time of a %s step only while it is completed", (status, expected) => {
    const [checked] = validateRoadmap([
      step("a", 0, { status, completedAt: " 2025-01-20T08:00:00.000Z " }),
    ]);
    expect(checked.completedAt).toBe(expected);
  });

  it("gives each step its record in ascending order index, text trimmed, blanks null", () => {
    const roadmap = validateRoadmap([
      step(" b ", 5, { title: " 記事を書く ", description: "  ", notes: " メモ ", extra: 1 }),
      step("a", 2, { dependsOn: undefined }),
    ]);
    expect(roadmap).toEqual([
      {
        stepId: "a",
        title: "step a",
        description: null,
        orderIndex: 2,
        status: "not_started",
        completedAt: null,
        notes: null,
        dependsOn: [],
      },
      {
        stepId: "b",
        title: "記事を書く",
        description: null,
        orderIndex: 5,
        status: "not_started",
        completedAt: null,
        notes: "メモ",
        dependsOn: [],
      },
    ]);
  });
});
