import { trimText } from "../shared";
import { ProviderSettingsValidationError } from "./errors";

/** The non-secret settings of one AI provider; the key itself lives in the credential store. */
export interface ProviderSettings {
  providerId: string;
  modelId: string;
  timeoutMs: number;
  maxOutputTokens: number;
  /** A figure for the owner only: nothing checks spending against it. */
  dailyBudgetUsd: number;
  enabled: boolean;
  updatedAt: string;
}

export type ProviderSettingsPatch = Partial<
  Pick<ProviderSettings, "modelId" | "timeoutMs" | "maxOutputTokens" | "dailyBudgetUsd" | "enabled">
>;

/** What the host's key store reports; the key never comes back, only its masked tail. */
export interface SecretStatus {
  providerId: string;
  configured: boolean;
  maskedHint: string | null;
}

export interface ProviderCatalogEntry {
  providerId: string;
  label: string;
  supported: boolean;
  models: readonly string[];
}

export const OPENAI_PROVIDER_ID = "openai";
export const DEFAULT_MODEL_ID = "gpt-4o-mini";
export const DEFAULT_TIMEOUT_MS = 120000;
export const DEFAULT_MAX_OUTPUT_TOKENS = 2048;
export const DEFAULT_DAILY_BUDGET_USD = 5;
export const TIMEOUT_MS_RANGE = [1000, 600000] as const;
export const MAX_OUTPUT_TOKENS_RANGE = [1, 16000] as const;

export const PROVIDER_CATALOG: readonly ProviderCatalogEntry[] = [
  {
    providerId: "openai",
    label: "OpenAI",
    supported: true,
    models: ["gpt-4o-mini", "gpt-4o", "gpt-4.1-mini", "gpt-4.1"],
  },
  { providerId: "anthropic", label: "Anthropic", supported: false, models: [] },
  { providerId: "gemini", label: "Google Gemini", supported: false, models: [] },
  { providerId: "grok", label: "xAI Grok", supported: false, models: [] },
];

export function defaultOpenAiSettings(updatedAt: string): ProviderSettings {
  return {
    providerId: OPENAI_PROVIDER_ID,
    modelId: DEFAULT_MODEL_ID,
    timeoutMs: DEFAULT_TIMEOUT_MS,
    maxOutputTokens: DEFAULT_MAX_OUTPUT_TOKENS,
    dailyBudgetUsd: DEFAULT_DAILY_BUDGET_USD,
    enabled: false,
    updatedAt,
  };
}

function finiteNumber(value: unknown, label: string): number {
  if (typeof value !== "number" || !Number.isFinite(value)) {
    throw new ProviderSettingsValidationError(`${label} must be a finite number`);
  }
  return value;
}

/** Integer settings are rounded, then held to their range rather than refused. */
function clampedInteger(value: unknown, label: string, [low, high]: readonly [number, number]) {
  return Math.min(high, Math.max(low, Math.round(finiteNumber(value, label))));
}

/**
 * Lays a patch over the current settings with the save rules: a blank model means the default,
 * limits are clamped, the budget is at least 0. A value of the wrong type is refused.
 */
export function applySettingsPatch(
  current: ProviderSettings,
  patch: ProviderSettingsPatch,
  updatedAt: string,
): ProviderSettings {
  const modelId = patch.modelId ?? current.modelId;
  if (typeof modelId !== "string") {
    throw new ProviderSettingsValidationError("modelId must be a string");
  }
  const enabled = patch.enabled ?? current.enabled;
  if (typeof enabled !== "boolean") {
    throw new ProviderSettingsValidationError("enabled must be a boolean");
  }
  return {
    providerId: current.providerId,
    modelId: trimText(modelId) || DEFAULT_MODEL_ID,
    timeoutMs: clampedInteger(patch.timeoutMs ?? current.timeoutMs, "timeoutMs", TIMEOUT_MS_RANGE),
    maxOutputTokens: clampedInteger(
      patch.maxOutputTokens ?? current.maxOutputTokens,
      "maxOutputTokens",
      MAX_OUTPUT_TOKENS_RANGE,
    ),
    dailyBudgetUsd: Math.max(
      0,
      finiteNumber(patch.dailyBudgetUsd ?? current.dailyBudgetUsd, "dailyBudgetUsd"),
    ),
    enabled,
    updatedAt,
  };
}

/** The check every stored row passes; the bounds are the table's own. */
export function checkProviderSettingsRecord(value: unknown): ProviderSettings {
  if (typeof value !== "object" || value === null || Array.isArray(value)) {
    throw new ProviderSettingsValidationError("invalid provider settings record");
  }
  const record = value as Record<string, unknown>;
  const text = (label: keyof ProviderSettings) => {
    const field = record[label];
    if (typeof field !== "string" || field === "") {
      throw new ProviderSettingsValidationError(`${label} is required`);
    }
    return field;
  };
  const integer = (label: keyof ProviderSettings, high: number) => {
    const field = record[label];
    if (!Number.isInteger(field) || (field as number) <= 0 || (field as number) > high) {
      throw new ProviderSettingsValidationError(`${label} is invalid`);
    }
    return field as number;
  };
  const budget = record.dailyBudgetUsd;
  if (typeof budget !== "number" || !Number.isFinite(budget) || budget < 0) {
    throw new ProviderSettingsValidationError("dailyBudgetUsd is invalid");
  }
  if (typeof record.enabled !== "boolean") {
    throw new ProviderSettingsValidationError("enabled is invalid");
  }
  return {
    providerId: text("providerId"),
    modelId: text("modelId"),
    timeoutMs: integer("timeoutMs", TIMEOUT_MS_RANGE[1]),
    maxOutputTokens: integer("maxOutputTokens", MAX_OUTPUT_TOKENS_RANGE[1]),
    dailyBudgetUsd: budget,
    enabled: record.enabled,
    updatedAt: text("updatedAt"),
  };
}

/** Reads a host key-store answer: only these three fields count, an absent hint is null. */
export function toSecretStatus(answer: unknown): SecretStatus {
  const status = (answer ?? {}) as Record<string, unknown>;
  return {
    providerId: String(status.providerId ?? ""),
    configured: Boolean(status.configured),
    maskedHint: typeof status.maskedHint === "string" ? status.maskedHint : null,
  };
}
