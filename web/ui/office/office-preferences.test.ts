// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from "vitest";
import {
  DEFAULT_APPEARANCE,
  OFFICE_KEYS,
  readOfficeAppearance,
  readOfficeSeen,
  writeOfficeAppearance,
} from "./office-preferences";

const COMPANY = "cmp_1";

afterEach(() => {
  vi.restoreAllMocks();
  localStorage.clear();
});

describe("office appearance", () => {
  it.each([
    ["nothing stored", null, DEFAULT_APPEARANCE],
    ["unparsable text", "{male", DEFAULT_APPEARANCE],
    ["a JSON value that is no record", "42", DEFAULT_APPEARANCE],
    [
      "a record without secondSex (male, unlike the default)",
      JSON.stringify({ ceoSex: "female", writerSex: "female" }),
      { ceoSex: "female", writerSex: "female", secondSex: "male", officeTheme: "dq6" },
    ],
    [
      "unknown values and another theme",
      JSON.stringify({ ceoSex: "Female", writerSex: 1, secondSex: "female", officeTheme: "x" }),
      { ceoSex: "male", writerSex: "male", secondSex: "female", officeTheme: "dq6" },
    ],
  ])("%s", (_case, stored, expected) => {
    if (stored !== null) localStorage.setItem(OFFICE_KEYS.appearance(COMPANY), stored);
    expect(readOfficeAppearance(COMPANY)).toEqual(expected);
  });

  it("a change is merged into the current record and the whole record stored, per company", () => {
    writeOfficeAppearance(COMPANY, { ceoSex: "female" });
    writeOfficeAppearance(COMPANY, { writerSex: "female" });
    const stored = JSON.parse(localStorage.getItem(OFFICE_KEYS.appearance(COMPANY))!);
    expect(stored).toEqual({ ...DEFAULT_APPEARANCE, ceoSex: "female", writerSex: "female" });
    expect(readOfficeAppearance("cmp_other")).toEqual(DEFAULT_APPEARANCE);
  });

  it("a failed write still gives the chosen record", () => {
    vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw new Error("quota");
    });
    expect(writeOfficeAppearance(COMPANY, { secondSex: "male" }).secondSex).toBe("male");
  });
});

describe("office-seen flag", () => {
  it.each([
    ["missing", null, false],
    ["set", "1", true],
    ["any other value", "true", false],
  ])("%s", (_case, value, seen) => {
    if (value !== null) localStorage.setItem(OFFICE_KEYS.seen(COMPANY), value);
    expect(readOfficeSeen(COMPANY)).toBe(seen);
  });

  it("a failed read counts as not seen", () => {
    localStorage.setItem(OFFICE_KEYS.seen(COMPANY), "1");
    vi.spyOn(Storage.prototype, "getItem").mockImplementation(() => {
      throw new Error("storage refused");
    });
    expect(readOfficeSeen(COMPANY)).toBe(false);
  });
});
