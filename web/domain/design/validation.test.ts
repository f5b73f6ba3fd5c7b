import { describe, expect, it } from "vitest";
import type { TextSectionId } from "./business-design";
import { expectInvalid } from "../../test-support/design-fixture";
import {
  assertAiProposalCertainty,
  normalizeSection,
  validateCertaintyEntry,
  validateDesignStatus,
  validateFunnel,
  validateMediaList,
  validateUnresolvedList,
  validateWizardStepIndex,
} from "./validation";

const NOW = "2025-01-31T09:00:00.000Z";

describe("text section fields", () => {
  it.each([
    ["ASCII blanks and line breaks", " \t\r\n ", null],
    ["ideographic spaces and U+2028", "\u3000\u2028\u3000", null],
    ["surrounding blanks", " \u3000副業ライティング\n", "副業ライティング"],
    ["exactly 2000 characters", "あ".repeat(2000), "あ".repeat(2000)],
    ["a missing value", undefined, null],
  ])("%s", (_, value, expected) => {
    expect(normalizeSection("theme", { theme: value }).theme).toBe(expected);
  });

  it.each<[string, TextSectionId, Record<string, unknown>, string]>([
    ["too long", "theme", { theme: "a".repeat(2001) }, "theme must be at most 2000 characters"],
    // A surrogate pair counts two: 1000 emoji and one letter are 2001 code units.
    [
      "too long in UTF-16 units",
      "theme",
      { market: "😀".repeat(1000) + "a" },
      "market must be at most 2000 characters",
    ],
    ["a number", "current_state", { availableTime: 10 }, "available time must be a string"],
    ["an object", "target", { ageRange: {} }, "age range must be a string"],
    ["a boolean", "offer", { priceCandidates: true }, "price candidates must be a string"],
    [
      "the first bad field in order",
      "acquisition",
      { other: 1, freeOffer: 2 },
      "free offer must be a string",
    ],
  ])("refuses a field that is %s", (_, sectionId, fields, message) => {
    expectInvalid(() => normalizeSection(sectionId, fields), message);
  });

  it("gives every field of the section, missing ones null, and drops unknown ones", () => {
    expect(normalizeSection("theme", { genre: " 教育 ", audience: "x" })).toEqual({
      theme: null,
      market: null,
      genre: "教育",
      strengthLink: null,
    });
  });
});

describe("media list", () => {
  it("keeps a partial list as given, in input order, with only key and usage", () => {
    const media = [
      { mediumKey: "x", usage: "use", extra: 1 },
      { mediumKey: "note", usage: "skip" },
      { mediumKey: "line", usage: "undecided" },
    ];
    expect(validateMediaList(media)).toEqual([
      { mediumKey: "x", usage: "use" },
      { mediumKey: "note", usage: "skip" },
      { mediumKey: "line", usage: "undecided" },
    ]);
  });

  it.each([
    ["not a list", { mediumKey: "x", usage: "use" }, "media must be an array"],
    ["an unknown key", [{ mediumKey: "tiktok", usage: "use" }], "invalid medium key: tiktok"],
    ["a missing key", [{ usage: "use" }], "invalid medium key: undefined"],
    ["an entry that is no object", [null], "invalid medium key: undefined"],
    ["an unknown usage", [{ mediumKey: "note", usage: "maybe" }], "invalid media usage for note"],
    [
      "a repeated key",
      [
        { mediumKey: "note", usage: "use" },
        { mediumKey: "note", usage: "skip" },
      ],
      "duplicate medium key: note",
    ],
  ])("refuses %s", (_, media, message) => {
    expectInvalid(() => validateMediaList(media), message);
  });
});

const node = (nodeId: unknown, orderIndex: unknown, label: unknown = "記事") => ({
  nodeId,
  orderIndex,
  channelKey: "sns",
  label,
});

describe("funnel list", () => {
  it("sorts the nodes by order index and trims their text", () => {
    const funnel = validateFunnel([node(" c ", 2), node("a", 0, " 投稿 "), node("b", 1)]);
    expect(funnel.map((n) => [n.nodeId, n.orderIndex, n.label])).toEqual([
      ["a", 0, "投稿"],
      ["b", 1, "記事"],
      ["c", 2, "記事"],
    ]);
  });

  it.each([
    ["not a list", "fn_1", "funnel must be an array"],
    ["a missing id", [node(undefined, 0)], "funnel node id is required"],
    [
      "an id of 121 characters",
      [node("n".repeat(121), 0)],
      "funnel node id must be at most 120 characters",
    ],
    [
      "a repeated id once trimmed",
      [node("fn_1", 0), node(" fn_1 ", 1)],
      "duplicate funnel node id",
    ],
    ["a negative index", [node("a", -1)], "funnel order index is invalid"],
    ["a fractional index", [node("a", 0.5)], "funnel order index is invalid"],
    ["an index given as text", [node("a", "0")], "funnel order index is invalid"],
    ["a repeated index", [node("a", 1), node("b", 1)], "duplicate funnel order index"],
    ["a blank label", [node("a", 0, " ")], "funnel label is required"],
    [
      "a label of 201 characters",
      [node("a", 0, "l".repeat(201))],
      "funnel label must be at most 200 characters",
    ],
    [
      "a channel of 81 characters",
      [{ ...node("a", 0), channelKey: "c".repeat(81) }],
      "funnel channel must be at most 80 characters",
    ],
  ])("refuses %s", (_, funnel, message) => {
    expectInvalid(() => validateFunnel(funnel), message);
  });
});

const question = (fields: Record<string, unknown>) => ({
  itemId: "uq_1",
  question: "価格は？",
  section: "offer",
  createdAt: NOW,
  ...fields,
});

describe("unresolved list", () => {
  it("keeps input order, repeated ids included, and reads a missing section as none", () => {
    const list = validateUnresolvedList([
      question({ itemId: "uq_2" }),
      question({ section: undefined, question: " 名前は？ " }),
      question({ section: null }),
    ]);
    expect(list).toEqual([
      { itemId: "uq_2", question: "価格は？", section: "offer", createdAt: NOW },
      { itemId: "uq_1", question: "名前は？", section: null, createdAt: NOW },
      { itemId: "uq_1", question: "価格は？", section: null, createdAt: NOW },
    ]);
  });

  it.each([
    ["not a list", {}, "unresolved must be an array"],
    ["a blank id", [question({ itemId: " " })], "unresolved id is required"],
    ["a blank question", [question({ question: "\u3000" })], "unresolved question is required"],
    ["the review step as section", [question({ section: "review" })], "invalid unresolved section"],
    ["a missing time", [question({ createdAt: undefined })], "unresolved createdAt is required"],
    [
      "a time of 65 characters",
      [question({ createdAt: "t".repeat(65) })],
      "unresolved createdAt must be at most 64 characters",
    ],
  ])("refuses %s", (_, list, message) => {
    expectInvalid(() => validateUnresolvedList(list), message);
  });
});

describe("certainty marks", () => {
  it.each([
    ["a text field", "concept", " whoFor ", "hypothesis", "whoFor"],
    ["a medium", "media", "x", "confirmed", "x"],
    ["the funnel as a whole", "funnel", "structure", "unknown", "structure"],
  ])("accept %s", (_, section, fieldKey, certainty, storedKey) => {
    expect(validateCertaintyEntry(section, fieldKey, certainty)).toEqual({
      section,
      fieldKey: storedKey,
      certainty,
    });
  });

  it.each([
    ["the review step", "review", "theme", "unknown", "invalid certainty section"],
    ["a blank field key", "theme", " ", "unknown", "field key is required"],
    [
      "a key of another section",
      "theme",
      "whoFor",
      "unknown",
      "unknown field key for section theme: whoFor",
    ],
    [
      "a funnel key other than structure",
      "funnel",
      "label",
      "unknown",
      "unknown field key for section funnel: label",
    ],
    [
      "an unknown value",
      "theme",
      "theme",
      "maybe",
      "certainty must be confirmed, hypothesis, or unknown",
    ],
  ])("refuse %s", (_, section, fieldKey, certainty, message) => {
    expectInvalid(() => validateCertaintyEntry(section, fieldKey, certainty), message);
  });

  it("lets an AI propose anything but a confirmed fact", () => {
    expectInvalid(
      () => assertAiProposalCertainty("confirmed"),
      "AI proposals cannot be saved as confirmed without human approval",
    );
    for (const certainty of ["hypothesis", "unknown", "maybe"]) {
      expect(() => assertAiProposalCertainty(certainty)).not.toThrow();
    }
  });
});

describe("wizard step index and design status", () => {
  it.each([0, 9])("accepts the step index %s", (index) => {
    expect(validateWizardStepIndex(index)).toBe(index);
  });

  it.each([10, -1, 1.5, "1", null, Number.NaN])("refuses the step index %s", (index) => {
    expectInvalid(() => validateWizardStepIndex(index), "wizard step index is invalid");
  });

  it.each(["draft", "in_progress", "completed"])("accepts the status %s", (status) => {
    expect(validateDesignStatus(status)).toBe(status);
  });

  it.each(["done", "", undefined])("refuses the status %s", (status) => {
    expectInvalid(() => validateDesignStatus(status), "invalid design status");
  });
});
