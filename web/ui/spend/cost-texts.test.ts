import { describe, expect, it } from "vitest";
import { costText, usageLine } from "./cost-texts";

const estimate = (costUsd: number, unpriced: boolean, totalTokens = 0) => ({
  tokens: { promptTokens: totalTokens, completionTokens: 0, totalTokens },
  costUsd,
  unpriced,
});

describe("an estimate as the pages write it", () => {
  it.each([
    ["nothing used", estimate(0, false), "$0.00"],
    ["under a cent", estimate(0.004, false), "$0.01未満"],
    ["rounded to cents", estimate(1.236, false), "$1.24"],
    ["only a model without a price", estimate(0, true), "料金不明"],
    ["priced and unpriced models", estimate(1, true), "$1.00＋料金不明分"],
  ])("%s", (_, value, text) => {
    expect(costText(value)).toBe(text);
  });

  it("writes the tokens as a plain number with separators", () => {
    expect(usageLine(estimate(0.5, false, 1500))).toBe("トークン 1,500 ／ 推定費用 $0.50");
  });
});
