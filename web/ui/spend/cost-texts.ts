// How usage and estimates read on the pages. Figures are estimates from the owner's price list,
// never a bill.
import type { CostEstimate, SpendSummary } from "../../domain/usage";

export const UNKNOWN_PRICE = "料金不明";
export const ON_THIS_COMPUTER = "この端末のAI";

const tokenFormat = new Intl.NumberFormat("ja-JP");

export function formatTokens(count: number): string {
  return tokenFormat.format(count);
}

export function formatUsd(amount: number): string {
  if (amount > 0 && amount < 0.01) return "$0.01未満";
  return `$${amount.toFixed(2)}`;
}

/**
 * The estimate's figure; usage of a model without a price is said, not guessed, and usage on
 * this computer is said to be free.
 */
export function costText(estimate: CostEstimate): string {
  const local = estimate.onThisComputer ? `（${ON_THIS_COMPUTER}は$0）` : "";
  if (!estimate.unpriced) return `${formatUsd(estimate.costUsd)}${local}`;
  if (estimate.costUsd === 0) return `${UNKNOWN_PRICE}${local}`;
  return `${formatUsd(estimate.costUsd)}＋${UNKNOWN_PRICE}分${local}`;
}

/** "トークン 1,500 ／ 推定費用 $0.01" */
export function usageLine(estimate: CostEstimate): string {
  return `トークン ${formatTokens(estimate.tokens.totalTokens)} ／ 推定費用 ${costText(estimate)}`;
}

function budgetFigure(summary: SpendSummary): string {
  return summary.budgetUsd > 0 ? formatUsd(summary.budgetUsd) : "未設定";
}

/** "本日の推定利用額 $0.12 / 上限 $5.00" */
export function todayLine(summary: SpendSummary): string {
  return `本日の推定利用額 ${costText(summary.today)} / 上限 ${budgetFigure(summary)}`;
}

/** What a confirmation before a paid action adds about the day's budget, if anything. */
export function budgetNotice(summary: SpendSummary): string | null {
  const figures = `本日の推定利用額 ${costText(summary.today)} / 上限 ${budgetFigure(summary)}`;
  switch (summary.state) {
    case "unset":
      return `1日の目安予算は設定されていません（${figures}）。`;
    case "over":
      return `本日の予算を超えています（${figures}）。`;
    case "near":
      return `本日の予算の8割を超えました（${figures}）。`;
    case "under":
      return null;
  }
}
