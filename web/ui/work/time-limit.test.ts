import { describe, expect, it } from "vitest";
import { readSeconds, secondsText } from "./time-limit";

describe("the time limit in seconds", () => {
  it.each([
    ["whole seconds", "30", 30000],
    ["decimal seconds", "2.5", 2500],
    ["a comma for the point", "2,5", null],
    ["full-width digits and 秒", "１２０秒", 120000],
    ["the shortest", "1", 1000],
    ["the longest", "600", 600000],
    ["below the shortest", "0.5", null],
    ["above the longest", "600.1", null],
    ["a blank field, as the default", "  ", 120000],
    ["words", "十秒", null],
    ["a negative number", "-5", null],
    ["an exponent", "1e2", null],
  ])("reads %s", (_case, typed, ms) => {
    const read = readSeconds(typed);
    if (ms === null) {
      expect(read).toMatchObject({
        ok: false,
        message: expect.stringMatching(/^待ち時間の上限は/),
      });
    } else {
      expect(read).toEqual({ ok: true, ms });
    }
  });

  it("shows the stored milliseconds as seconds", () => {
    expect([120000, 2500, 1234].map(secondsText)).toEqual(["120", "2.5", "1.234"]);
  });
});
