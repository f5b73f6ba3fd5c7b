// What AI work used and what it is estimated to cost. Counts come from the provider's replies;
// prices come from the owner's price list, so a model without a price still counts its tokens
// but has no figure.
import { UsageValidationError } from "./errors";

export interface TokenCounts {
  promptTokens: number;
  completionTokens: number;
  totalTokens: number;
}

/** Tokens of one model, summed over some attempts. */
export interface ModelTokens extends TokenCounts {
  providerId: string;
  modelId: string;
}

/** The owner's price of one model, in US dollars per million tokens. */
export interface ModelPrice {
  providerId: string;
  modelId: string;
  inputUsdPerMillion: number;
  outputUsdPerMillion: number;
  updatedAt: string;
}

/**
 * A cost estimate: the tokens, the dollars of the priced part, and whether some tokens were used
 * by a model without a price (then `costUsd` covers only the rest).
 */
export interface CostEstimate {
  tokens: TokenCounts;
  costUsd: number;
  unpriced: boolean;
  /** Some of the tokens were used by the AI on this computer, which costs nothing. */
  onThisComputer?: boolean;
}

/** Connections that cost nothing: their usage is counted and priced at 0. */
export const FREE_PROVIDER_IDS: readonly string[] = ["local"];

export const NO_COST: CostEstimate = {
  tokens: { promptTokens: 0, completionTokens: 0, totalTokens: 0 },
  costUsd: 0,
  unpriced: false,
};

/** The longest price limit the owner may type; beyond it a typo is more likely than a price. */
export const MAX_PRICE_USD_PER_MILLION = 10000;

const SNAPSHOT_SUFFIX = /^-\d{4}-\d{2}-\d{2}$/;

/**
 * The price of a model: its own entry, else the entry of the model it is a dated snapshot of
 * ("gpt-4o-2024-08-06" is priced as "gpt-4o").
 */
export function priceFor(
  prices: readonly ModelPrice[],
  providerId: string,
  modelId: string,
): ModelPrice | null {
  const ofProvider = prices.filter((p) => p.providerId === providerId);
  return (
    ofProvider.find((p) => p.modelId === modelId) ??
    ofProvider.find(
      (p) => modelId.startsWith(p.modelId) && SNAPSHOT_SUFFIX.test(modelId.slice(p.modelId.length)),
    ) ??
    null
  );
}

function addCounts(a: TokenCounts, b: TokenCounts): TokenCounts {
  return {
    promptTokens: a.promptTokens + b.promptTokens,
    completionTokens: a.completionTokens + b.completionTokens,
    totalTokens: a.totalTokens + b.totalTokens,
  };
}

/** The estimate of some usage under the price list. */
export function estimateCost(
  usage: readonly ModelTokens[],
  prices: readonly ModelPrice[],
): CostEstimate {
  return usage.reduce<CostEstimate>((sum, entry) => {
    const free = FREE_PROVIDER_IDS.includes(entry.providerId);
    const price = free ? null : priceFor(prices, entry.providerId, entry.modelId);
    const costUsd = price
      ? (entry.promptTokens * price.inputUsdPerMillion +
          entry.completionTokens * price.outputUsdPerMillion) /
        1_000_000
      : 0;
    const next: CostEstimate = {
      tokens: addCounts(sum.tokens, entry),
      costUsd: sum.costUsd + costUsd,
      unpriced: sum.unpriced || (!free && !price),
    };
    if (free || sum.onThisComputer) next.onThisComputer = true;
    return next;
  }, NO_COST);
}

export type BudgetState = "unset" | "under" | "near" | "over";

/** From this share of the budget on, the owner is told the budget is near. */
export const NEAR_BUDGET_SHARE = 0.8;

/** Where today's estimate stands against the daily budget; a budget of 0 means none is set. */
export function budgetState(spentUsd: number, budgetUsd: number): BudgetState {
  if (!(budgetUsd > 0)) return "unset";
  if (spentUsd >= budgetUsd) return "over";
  if (spentUsd >= budgetUsd * NEAR_BUDGET_SHARE) return "near";
  return "under";
}

/** A price as the owner typed it: a finite number from 0 up to the limit. */
export function checkPrice(value: unknown, label: string): number {
  if (typeof value !== "number" || !Number.isFinite(value) || value < 0) {
    throw new UsageValidationError(`${label} must be a number of at least 0`);
  }
  if (value > MAX_PRICE_USD_PER_MILLION) {
    throw new UsageValidationError(`${label} must be at most ${MAX_PRICE_USD_PER_MILLION}`);
  }
  return value;
}

/** The owner's local day and month around `now`, as UTC ISO bounds [from, to). */
export function localDayBounds(now: Date): { from: string; to: string } {
  const start = new Date(now.getFullYear(), now.getMonth(), now.getDate());
  const end = new Date(now.getFullYear(), now.getMonth(), now.getDate() + 1);
  return { from: start.toISOString(), to: end.toISOString() };
}

export function localMonthBounds(now: Date): { from: string; to: string } {
  const start = new Date(now.getFullYear(), now.getMonth(), 1);
  const end = new Date(now.getFullYear(), now.getMonth() + 1, 1);
  return { from: start.toISOString(), to: end.toISOString() };
}
