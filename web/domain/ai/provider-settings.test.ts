import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { connectAppDatabase } from "../../infra/app-database";
import { hostPerFile } from "../../test-support/host";
import type { AppSqlClient } from "../shared";
import {
  PROVIDER_CATALOG,
  ProviderSettingsService,
  ProviderSettingsStorageError,
  ProviderSettingsValidationError,
  SqliteProviderSettingsRepository,
  type ProviderSettingsPatch,
} from ".";

// No provider listens on port 9: the connection test meets a closed port, as if offline.
const host = hostPerFile({ ownSecretService: true, openaiBaseUrl: "http://127.0.0.1:9" });
let db: AppSqlClient;
let service: ProviderSettingsService;

const seeded = {
  providerId: "openai",
  connection: "openai",
  modelId: "gpt-4o-mini",
  localBaseUrl: "http://127.0.0.1:11434",
  localModelId: "",
  timeoutMs: 120000,
  maxOutputTokens: 2048,
  dailyBudgetUsd: 5,
  enabled: false,
  updatedAt: "1970-01-01T00:00:00.000Z",
};

beforeAll(async () => {
  db = await connectAppDatabase(host().invoke);
});

beforeEach(async () => {
  // Back to the row a fresh database is seeded with.
  await db.execute("DELETE FROM provider_settings");
  await db.execute(
    "INSERT INTO provider_settings (provider_id, model_id, timeout_ms, max_output_tokens, daily_budget_usd, enabled, updated_at) VALUES ('openai', 'gpt-4o-mini', 120000, 2048, 5.0, 0, '1970-01-01T00:00:00.000Z')",
  );
  await host().invoke("provider_secret_delete", { provider: "openai" });
  service = new ProviderSettingsService(new SqliteProviderSettingsRepository(db), host().invoke);
});

afterEach(() => {
  vi.useRealTimers();
});

const at = (iso: string) => {
  vi.useFakeTimers({ toFake: ["Date"] });
  vi.setSystemTime(new Date(iso));
};

describe("ProviderSettingsService settings", () => {
  it("reads the seeded row of a fresh database as the defaults", async () => {
    expect(await service.getOpenAiSettings()).toEqual(seeded);
  });

  it("stores the defaults, stamped now, when the row is missing", async () => {
    await db.execute("DELETE FROM provider_settings");
    at("2026-04-01T10:00:00.000Z");
    const expected = { ...seeded, updatedAt: "2026-04-01T10:00:00.000Z" };
    expect(await service.getOpenAiSettings()).toEqual(expected);
    expect(await service.repo.get("openai")).toEqual(expected);
  });

  it.each<[string, ProviderSettingsPatch, Partial<typeof seeded>]>([
    ["a short time limit up", { timeoutMs: 500 }, { timeoutMs: 1000 }],
    ["a long time limit down", { timeoutMs: 900000 }, { timeoutMs: 600000 }],
    ["a fractional time limit to whole milliseconds", { timeoutMs: 1500.6 }, { timeoutMs: 1501 }],
    ["no output tokens up to one", { maxOutputTokens: 0 }, { maxOutputTokens: 1 }],
    ["too many output tokens down", { maxOutputTokens: 20000 }, { maxOutputTokens: 16000 }],
    ["a negative budget to zero", { dailyBudgetUsd: -3 }, { dailyBudgetUsd: 0 }],
    ["a fractional budget as it is", { dailyBudgetUsd: 2.5 }, { dailyBudgetUsd: 2.5 }],
    ["a blank model to the default", { modelId: " \u3000 " }, { modelId: "gpt-4o-mini" }],
    ["a model trimmed", { modelId: " gpt-4.1 \n" }, { modelId: "gpt-4.1" }],
    ["the switch on", { enabled: true }, { enabled: true }],
    [
      "the local connection with its address and model trimmed",
      { connection: "local", localBaseUrl: " http://localhost:8080/v1 ", localModelId: " qwen " },
      { connection: "local", localBaseUrl: "http://localhost:8080/v1", localModelId: "qwen" },
    ],
    ["a blank local address to the default", { localBaseUrl: "  " }, {}],
  ])("saves %s", async (_case, patch, changed) => {
    at("2026-04-02T08:00:00.000Z");
    const expected = { ...seeded, ...changed, updatedAt: "2026-04-02T08:00:00.000Z" };
    expect(await service.saveOpenAiSettings(patch)).toEqual(expected);
    expect(await service.getOpenAiSettings()).toEqual(expected);
  });

  it("keeps the fields a save does not name", async () => {
    await service.saveOpenAiSettings({ modelId: "gpt-4o", enabled: true, dailyBudgetUsd: 12 });
    const saved = await service.saveOpenAiSettings({ timeoutMs: 30000 });
    expect(saved).toMatchObject({
      modelId: "gpt-4o",
      enabled: true,
      dailyBudgetUsd: 12,
      timeoutMs: 30000,
    });
  });

  it.each<[string, Record<string, unknown>, string]>([
    [
      "a time limit that is not a number",
      { timeoutMs: "60000" },
      "timeoutMs must be a finite number",
    ],
    ["an infinite budget", { dailyBudgetUsd: Infinity }, "dailyBudgetUsd must be a finite number"],
    ["NaN output tokens", { maxOutputTokens: NaN }, "maxOutputTokens must be a finite number"],
    ["a model that is not text", { modelId: 4 }, "modelId must be a string"],
    ["a switch that is not a boolean", { enabled: 1 }, "enabled must be a boolean"],
    ["an unknown connection", { connection: "cloud" }, "connection must be openai or local"],
  ])("refuses %s and writes nothing", async (_case, patch, message) => {
    await expect(service.saveOpenAiSettings(patch as ProviderSettingsPatch)).rejects.toThrow(
      new ProviderSettingsValidationError(message),
    );
    expect(await service.getOpenAiSettings()).toEqual(seeded);
  });

  it("reports a row that breaks the rules as a storage failure", async () => {
    await db.execute("UPDATE provider_settings SET model_id = ''");
    await expect(service.getOpenAiSettings()).rejects.toMatchObject({
      name: "ProviderSettingsStorageError",
      message: "Failed to load provider settings",
      cause: new ProviderSettingsValidationError("modelId is required"),
    });
  });

  it("wraps a refused write and keeps the stored row", async () => {
    await db.execute(
      "CREATE TRIGGER refuse_settings BEFORE UPDATE ON provider_settings BEGIN SELECT RAISE(ABORT, 'refused by test'); END",
    );
    try {
      const failure = await service.saveOpenAiSettings({ enabled: true }).catch((e: unknown) => e);
      expect(failure).toBeInstanceOf(ProviderSettingsStorageError);
      expect(failure).toMatchObject({
        message: "Failed to save provider settings",
        cause: expect.stringContaining("refused by test"),
      });
    } finally {
      await db.execute("DROP TRIGGER refuse_settings");
    }
    expect(await service.getOpenAiSettings()).toEqual(seeded);
  });

  it("offers OpenAI as the only supported provider", () => {
    expect(service.catalog()).toBe(PROVIDER_CATALOG);
    expect(PROVIDER_CATALOG.filter((p) => p.supported).map((p) => p.providerId)).toEqual([
      "openai",
    ]);
  });
});

describe("ProviderSettingsService key operations", () => {
  it("stores, reports and deletes the key, showing only its masked tail", async () => {
    expect(await service.secretStatus()).toEqual({
      providerId: "openai",
      configured: false,
      maskedHint: null,
    });
    const stored = { providerId: "openai", configured: true, maskedHint: "****wxyz" };
    expect(await service.setSecret("  sk-test-abcdwxyz ")).toEqual(stored);
    expect(await service.secretStatus()).toEqual(stored);
    expect(await service.deleteSecret()).toEqual({
      providerId: "openai",
      configured: false,
      maskedHint: null,
    });
    expect(await service.secretStatus()).toMatchObject({ configured: false });
  });

  it.each([
    ["an empty key", () => service.setSecret("   "), "secret_empty: API key is empty"],
    [
      "an overlong key",
      () => service.setSecret("k".repeat(513)),
      "secret_too_long: API key too long",
    ],
    [
      "a bad provider id",
      () => service.secretStatus("open ai"),
      "invalid_provider_id: Invalid provider id",
    ],
  ])("passes the host's refusal of %s on unchanged", async (_case, call, text) => {
    await expect(call()).rejects.toBe(text);
  });
});

describe("ProviderSettingsService connection test", () => {
  it.each([
    ["no key is stored", null, "secret_not_configured: API key not configured"],
    ["the provider cannot be reached", "sk-test-key", "openai_network_error: OpenAI network error"],
  ])("reports a failure as a result when %s", async (_case, key, message) => {
    if (key) await service.setSecret(key);
    expect(await service.connectionTest()).toEqual({ ok: false, message });
  });
});
