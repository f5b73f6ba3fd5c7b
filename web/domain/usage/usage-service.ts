import type { ProviderSettingsService } from "../ai";
import { nowIso, storageStep } from "../shared";
import { UsageStorageError, UsageValidationError } from "./errors";
import type { KeyedModelTokens, SqliteUsageRepository } from "./sqlite-usage-repository";
import {
  budgetState,
  checkPrice,
  estimateCost,
  localDayBounds,
  localMonthBounds,
  type BudgetState,
  type CostEstimate,
  type ModelPrice,
} from "./usage";

export interface RunCost {
  total: CostEstimate;
  /** Per node run id; node runs without usage are absent. */
  byNodeRun: Map<string, CostEstimate>;
}

export interface SpendSummary {
  today: CostEstimate;
  month: CostEstimate;
  budgetUsd: number;
  state: BudgetState;
}

export interface PriceInput {
  providerId: string;
  modelId: string;
  inputUsdPerMillion: number;
  outputUsdPerMillion: number;
}

function estimatesByKey(
  usage: readonly KeyedModelTokens[],
  prices: readonly ModelPrice[],
): Map<string, CostEstimate> {
  const grouped = new Map<string, KeyedModelTokens[]>();
  for (const entry of usage) grouped.set(entry.key, [...(grouped.get(entry.key) ?? []), entry]);
  return new Map([...grouped].map(([key, entries]) => [key, estimateCost(entries, prices)]));
}

/** The estimates the pages show, and the owner's price list behind them. */
export class UsageService {
  constructor(
    readonly repo: SqliteUsageRepository,
    private readonly settings: ProviderSettingsService,
  ) {}

  private read<T>(step: () => Promise<T>): Promise<T> {
    return storageStep(UsageStorageError, "Failed to load AI usage", step);
  }

  listPrices(): Promise<ModelPrice[]> {
    return this.read(() => this.repo.listPrices());
  }

  async runCost(runId: string): Promise<RunCost> {
    const [usage, prices] = await this.read(() =>
      Promise.all([this.repo.usageOfRun(runId), this.repo.listPrices()]),
    );
    return { total: estimateCost(usage, prices), byNodeRun: estimatesByKey(usage, prices) };
  }

  /** Per run id; runs without usage are absent. */
  async runCosts(companyId: string): Promise<Map<string, CostEstimate>> {
    const [usage, prices] = await this.read(() =>
      Promise.all([this.repo.usageByRun(companyId), this.repo.listPrices()]),
    );
    return estimatesByKey(usage, prices);
  }

  /** Today's and this month's estimate (the owner's local calendar) against the daily budget. */
  async spendSummary(now = new Date()): Promise<SpendSummary> {
    const day = localDayBounds(now);
    const month = localMonthBounds(now);
    const [todayUsage, monthUsage, prices, settings] = await Promise.all([
      this.read(() => this.repo.usageBetween(day.from, day.to)),
      this.read(() => this.repo.usageBetween(month.from, month.to)),
      this.listPrices(),
      this.settings.getOpenAiSettings(),
    ]);
    const today = estimateCost(todayUsage, prices);
    return {
      today,
      month: estimateCost(monthUsage, prices),
      budgetUsd: settings.dailyBudgetUsd,
      state: budgetState(today.costUsd, settings.dailyBudgetUsd),
    };
  }

  /** Whether work on the chosen connection is paid for: the AI on this computer costs nothing. */
  async chargesMoney(): Promise<boolean> {
    return (await this.settings.getOpenAiSettings()).connection !== "local";
  }

  async savePrice(input: PriceInput): Promise<ModelPrice> {
    const modelId = input.modelId.trim();
    if (!modelId) throw new UsageValidationError("modelId is required");
    const price: ModelPrice = {
      providerId: input.providerId,
      modelId,
      inputUsdPerMillion: checkPrice(input.inputUsdPerMillion, "inputUsdPerMillion"),
      outputUsdPerMillion: checkPrice(input.outputUsdPerMillion, "outputUsdPerMillion"),
      updatedAt: nowIso(),
    };
    return storageStep(UsageStorageError, "Failed to save the model price", () =>
      this.repo.upsertPrice(price),
    );
  }
}
