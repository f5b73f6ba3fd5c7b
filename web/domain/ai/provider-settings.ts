import { trimText } from "../shared";
import { ProviderSettingsValidationError } from "./errors";

/** Where the AI runs: OpenAI with the stored key, or a server on this computer without one. */
export type AiConnection = "openai" | "local";

/** The non-secret settings of one AI provider; the key itself lives in the credential store. */
export interface ProviderSettings {
  providerId: string;
  connection: AiConnection;
  modelId: string;
  /** The chat-completions server on this computer; the host checks it points here. */
  localBaseUrl: string;
  /** The model of the local server; blank until the owner picks one. */
  localModelId: string;
  timeoutMs: number;
  maxOutputTokens: number;
  /** A figure for the owner only: nothing checks spending against it. */
  dailyBudgetUsd: number;
  enabled: boolean;
  updatedAt: string;
}

export type ProviderSettingsPatch = Partial<
  Pick<
    ProviderSettings,
    | "connection"
    | "modelId"
    | "localBaseUrl"
    | "localModelId"
    | "timeoutMs"
    | "maxOutputTokens"
    | "dailyBudgetUsd"
    | "enabled"
  >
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
/** The provider id the local connection's usage is recorded under. */
export const LOCAL_PROVIDER_ID = "local";
export const DEFAULT_LOCAL_BASE_URL = "http://127.0.0.1:11434";
export const AI_CONNECTIONS: readonly AiConnection[] = ["openai", "local"];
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
    connection: "openai",
    modelId: DEFAULT_MODEL_ID,
    localBaseUrl: DEFAULT_LOCAL_BASE_URL,
    localModelId: "",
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
  const connection = patch.connection ?? current.connection;
  if (!AI_CONNECTIONS.includes(connection)) {
    throw new ProviderSettingsValidationError("connection must be openai or local");
  }
  const localBaseUrl = patch.localBaseUrl ?? current.localBaseUrl;
  const localModelId = patch.localModelId ?? current.localModelId;
  if (typeof localBaseUrl !== "string" || typeof localModelId !== "string") {
    throw new ProviderSettingsValidationError("local address and model must be strings");
  }
  return {
    providerId: current.providerId,
    connection,
    modelId: trimText(modelId) || DEFAULT_MODEL_ID,
    localBaseUrl: trimText(localBaseUrl) || DEFAULT_LOCAL_BASE_URL,
    localModelId: trimText(localModelId),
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
  if (!AI_CONNECTIONS.includes(record.connection as AiConnection)) {
    throw new ProviderSettingsValidationError("connection is invalid");
  }
  if (typeof record.localModelId !== "string") {
    throw new ProviderSettingsValidationError("localModelId is invalid");
  }
  return {
    providerId: text("providerId"),
    connection: record.connection as AiConnection,
    modelId: text("modelId"),
    localBaseUrl: text("localBaseUrl"),
    localModelId: record.localModelId,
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
