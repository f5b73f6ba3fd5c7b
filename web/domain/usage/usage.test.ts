import { describe, expect, it } from "vitest";
import { budgetState, estimateCost, localDayBounds, priceFor, type ModelPrice } from ".";

const price = (modelId: string, input: number, output: number): ModelPrice => ({
  providerId: "openai",
  modelId,
  inputUsdPerMillion: input,
  outputUsdPerMillion: output,
  updatedAt: "t0",
});
const prices = [price("gpt-4o", 2.5, 10), price("gpt-4o-mini", 0.15, 0.6)];

describe("the price of a model", () => {
  it.each([
    ["its own entry", "openai", "gpt-4o-mini", "gpt-4o-mini"],
    ["a dated snapshot, as its model", "openai", "gpt-4o-2024-08-06", "gpt-4o"],
    ["a longer name that only starts alike: none", "openai", "gpt-4o-audio", null],
    ["another provider's model of the same name: none", "local", "gpt-4o", null],
  ])("%s", (_, providerId, modelId, priced) => {
    expect(priceFor(prices, providerId, modelId)?.modelId ?? null).toBe(priced);
  });

  it("sums priced and unpriced models, flagging the unpriced ones", () => {
    const usage = (modelId: string, prompt: number, completion: number) => ({
      providerId: "openai",
      modelId,
      promptTokens: prompt,
      completionTokens: completion,
      totalTokens: prompt + completion,
    });
    const estimate = estimateCost(
      [usage("gpt-4o", 1_000_000, 100_000), usage("mystery", 5, 5)],
      prices,
    );
    expect(estimate.tokens.totalTokens).toBe(1_100_010);
    expect(estimate.costUsd).toBeCloseTo(3.5);
    expect(estimate.unpriced).toBe(true);
  });
});

describe("today's estimate against the daily budget", () => {
  it.each([
    [0, 0, "unset"],
    [3, 0, "unset"],
    [3.99, 5, "under"],
    [4, 5, "near"],
    [4.99, 5, "near"],
    [5, 5, "over"],
    [7, 5, "over"],
  ])("$%s of $%s is %s", (spent, budget, state) => {
    expect(budgetState(spent, budget)).toBe(state);
  });
});

describe("the owner's local day", () => {
  it("runs from local midnight to the next, whatever UTC says", () => {
    // Just after midnight in Tokyo is still the previous day in UTC.
    const now = new Date("2027-01-02T15:30:00.000Z");
    const bounds = localDayBounds(now);
    const from = new Date(bounds.from);
    expect([from.getHours(), from.getMinutes()]).toEqual([0, 0]);
    expect(new Date(bounds.to).getTime() - from.getTime()).toBe(24 * 3600 * 1000);
    expect(from.getTime()).toBeLessThanOrEqual(now.getTime());
    expect(new Date(bounds.to).getTime()).toBeGreaterThan(now.getTime());
  });
});
