import { nowIso, storageStep } from "../shared";
import { ProviderSettingsStorageError } from "./errors";
import {
  applySettingsPatch,
  defaultOpenAiSettings,
  OPENAI_PROVIDER_ID,
  PROVIDER_CATALOG,
  toSecretStatus,
  type ProviderSettings,
  type ProviderSettingsPatch,
  type SecretStatus,
} from "./provider-settings";
import type { SqliteProviderSettingsRepository } from "./sqlite-provider-settings-repository";
import type { HostCommand } from "./transport";

export type ConnectionTestResult = { ok: true; model: string } | { ok: false; message: string };
export type LocalModelsResult = { ok: true; models: string[] } | { ok: false; message: string };

const messageOf = (error: unknown) => (error instanceof Error ? error.message : String(error));

/**
 * The owner's provider settings and the key operations. The key is handed to the host and never
 * kept, logged or stored by the page; the host's refusals reach the caller unchanged.
 */
export class ProviderSettingsService {
  constructor(
    readonly repo: SqliteProviderSettingsRepository,
    private readonly host: HostCommand,
  ) {}

  catalog() {
    return PROVIDER_CATALOG;
  }

  /** The OpenAI settings; a missing row is stored with the defaults first. */
  async getOpenAiSettings(): Promise<ProviderSettings> {
    const stored = await storageStep(
      ProviderSettingsStorageError,
      "Failed to load provider settings",
      () => this.repo.get(OPENAI_PROVIDER_ID),
    );
    if (stored) return stored;
    return storageStep(ProviderSettingsStorageError, "Failed to save provider settings", () =>
      this.repo.upsert(defaultOpenAiSettings(nowIso())),
    );
  }

  async saveOpenAiSettings(patch: ProviderSettingsPatch): Promise<ProviderSettings> {
    const next = applySettingsPatch(await this.getOpenAiSettings(), patch, nowIso());
    return storageStep(ProviderSettingsStorageError, "Failed to save provider settings", () =>
      this.repo.upsert(next),
    );
  }

  async secretStatus(providerId = OPENAI_PROVIDER_ID): Promise<SecretStatus> {
    return toSecretStatus(await this.host("provider_secret_status", { provider: providerId }));
  }

  async setSecret(apiKey: string, providerId = OPENAI_PROVIDER_ID): Promise<SecretStatus> {
    return toSecretStatus(await this.host("provider_secret_set", { provider: providerId, apiKey }));
  }

  async deleteSecret(providerId = OPENAI_PROVIDER_ID): Promise<SecretStatus> {
    return toSecretStatus(await this.host("provider_secret_delete", { provider: providerId }));
  }

  /**
   * Sends the host's fixed small request over the chosen connection; a failure is a result, never
   * an error.
   */
  async connectionTest(): Promise<ConnectionTestResult> {
    try {
      const { connection } = await this.getOpenAiSettings();
      const command =
        connection === "local" ? "local_ai_connection_test" : "openai_connection_test";
      const reply = await this.host<{ model?: unknown }>(command);
      return { ok: true, model: String(reply?.model ?? "") };
    } catch (error) {
      return { ok: false, message: messageOf(error) };
    }
  }

  /** The models the server on this computer lists, read by the host at the stored address. */
  async localModels(): Promise<LocalModelsResult> {
    try {
      const reply = await this.host<{ models?: unknown }>("local_ai_models");
      const models = Array.isArray(reply?.models) ? reply.models.map(String) : [];
      return { ok: true, models };
    } catch (error) {
      return { ok: false, message: messageOf(error) };
    }
  }
}
