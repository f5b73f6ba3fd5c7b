import { afterEach, describe, expect, it, vi } from "vitest";
import {
  newEngineId,
  newId,
  nowIso,
  optionalText,
  requiredText,
  sha256Hex,
  stableStringify,
  trimText,
} from ".";
import { DomainStorageError, DomainValidationError } from "./errors";

class ProbeValidationError extends DomainValidationError {
  override readonly name = "ProbeValidationError";
}
class ProbeStorageError extends DomainStorageError {
  override readonly name = "ProbeStorageError";
}

describe("ids", () => {
  afterEach(() => vi.unstubAllGlobals());

  it("newId is the prefix and a lower-case version-4 UUID", () => {
    expect(newId("cmp")).toMatch(
      /^cmp_[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/,
    );
  });

  it("newId falls back to time and random hex where no UUID source exists", () => {
    const { getRandomValues, subtle } = globalThis.crypto;
    vi.stubGlobal("crypto", { getRandomValues: getRandomValues.bind(globalThis.crypto), subtle });
    const before = Date.now();
    const [, prefix, millis, hex] = /^(agt)_(\d+)_([0-9a-f]+)$/.exec(newId("agt")) ?? [];
    expect(prefix).toBe("agt");
    expect(Number(millis)).toBeGreaterThanOrEqual(before);
    expect(hex).toHaveLength(13);
  });

  it("newEngineId is never a UUID and does not repeat", () => {
    const ids = Array.from({ length: 200 }, () => newEngineId("run"));
    for (const id of ids) expect(id).toMatch(/^run_\d{13}_[0-9a-f]{13}$/);
    expect(new Set(ids).size).toBe(ids.length);
  });
});

describe("nowIso", () => {
  it("is 24-character UTC ISO-8601 text with milliseconds and Z", () => {
    const text = nowIso();
    expect(text).toMatch(/^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3}Z$/);
    expect(new Date(text).toISOString()).toBe(text);
  });
});

describe("stableStringify", () => {
  it.each([
    [
      "nested keys sorted, no white space",
      { b: 1, a: { d: [1, "x"], c: null } },
      '{"a":{"c":null,"d":[1,"x"]},"b":1}',
    ],
    // U+1F600 is the surrogate pair D83D DE00, so by code units it sorts before U+FF21,
    // although by code points it would come after.
    [
      "keys by UTF-16 code units",
      { "\uff21": 1, "😀": 2, a: 3, Z: 4, é: 5 },
      '{"Z":4,"a":3,"é":5,"😀":2,"Ａ":1}',
    ],
    ["arrays keep their order", [3, 1, 2], "[3,1,2]"],
    ["strings escaped as JSON", 'a"\n', '"a\\"\\n"'],
  ])("%s", (_rule, value, text) => {
    expect(stableStringify(value)).toBe(text);
  });

  it.each([
    ["NaN", { a: Number.NaN }, /non-finite number at \$\.a/],
    ["Infinity", [Number.POSITIVE_INFINITY], /non-finite number at \$\[0\]/],
    ["undefined member", { a: undefined }, /\$\.a is not JSON/],
    ["array hole", [1, , 3], /\$\[1\] is not JSON/],
    ["function", { f: () => 1 }, /not JSON/],
    ["Date instance", { at: new Date(0) }, /not JSON \(Date\)/],
    ["bigint", 1n, /not JSON \(bigint\)/],
  ])("refuses %s", (_kind, value, message) => {
    expect(() => stableStringify(value)).toThrow(message);
  });
});

describe("sha256Hex", () => {
  it.each([
    ["", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"],
    ["abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"],
    // UTF-8 bytes E3 81 82, not the UTF-16 code unit.
    ["あ", "dc5a4d3d82f7e15792959dc661538ae0e541ce66494516f5c9cfd9cd3308494d"],
  ])("hashes the UTF-8 bytes of %j", async (text, hex) => {
    expect(await sha256Hex(text)).toBe(hex);
  });
});

describe("text rules", () => {
  it.each([
    ["ASCII blanks", " \t name \n", "name"],
    ["ideographic space and line breaks", "\u3000\r\n名前\u2028\u2029\u3000", "名前"],
    ["no-break space, BOM, VT, FF", "\u00a0\ufeff\v\fx\u00a0", "x"],
    ["inner blanks stay", " a\u3000b ", "a\u3000b"],
  ])("trimText removes %s at both ends", (_what, input, trimmed) => {
    expect(trimText(input)).toBe(trimmed);
  });

  it.each([
    ["absent", undefined, null],
    ["null", null, null],
    ["blank only", "\u3000 \n", null],
    ["at the limit in UTF-16 units", ` ${"😀".repeat(5)} `, "😀".repeat(5)],
  ])("optionalText: %s", (_case, value, result) => {
    expect(optionalText(value, "note", 10, ProbeValidationError)).toBe(result);
  });

  it.each([
    ["not text", 5, "note must be a string"],
    // Five emoji are ten code points' worth of UTF-16 units: one more unit breaks a limit of 10.
    ["over the limit in UTF-16 units", `${"😀".repeat(5)}x`, "note must be at most 10 characters"],
  ])("optionalText refuses %s", (_case, value, message) => {
    expect(() => optionalText(value, "note", 10, ProbeValidationError)).toThrow(
      new ProbeValidationError(message),
    );
  });

  it.each([
    ["blank", " \u3000", "title is required"],
    ["null", null, "title is required"],
    ["not text", 1, "title must be a string"],
  ])("requiredText refuses %s", (_case, value, message) => {
    expect(() => requiredText(value, "title", 10, ProbeValidationError)).toThrow(message);
  });
});

describe("domain error bases", () => {
  it("carry code, literal name and cause", () => {
    const cause = "sql execute failed: boom";
    const storage = new ProbeStorageError("Failed to save", cause);
    const validation = new ProbeValidationError("bad");
    expect(storage).toMatchObject({
      name: "ProbeStorageError",
      code: "STORAGE_ERROR",
      cause,
      message: "Failed to save",
    });
    expect(validation).toMatchObject({
      name: "ProbeValidationError",
      code: "VALIDATION_ERROR",
      message: "bad",
    });
    expect(storage).toBeInstanceOf(Error);
    expect(validation).toBeInstanceOf(DomainValidationError);
  });
});
