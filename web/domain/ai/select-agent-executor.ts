import { storageStep } from "../shared";
import { ProviderSettingsStorageError } from "./errors";
import { NoProviderExecutor, OpenAiAgentExecutor } from "./executors";
import type { AgentExecutor } from "../engine";
import {
  DEFAULT_MAX_OUTPUT_TOKENS,
  DEFAULT_MODEL_ID,
  DEFAULT_TIMEOUT_MS,
  OPENAI_PROVIDER_ID,
} from "./provider-settings";
import type { ProviderSettingsService } from "./provider-settings-service";
import type { OpenAiTransport } from "./transport";

/**
 * The executor for a new task engine: OpenAI when the owner switched it on and a key is stored,
 * otherwise one that fails every agent node with advice. A settings row that cannot be read
 * fails the choice; a key store that cannot answer only means no provider.
 */
export async function selectAgentExecutor(
  settings: ProviderSettingsService,
  createTransport: () => OpenAiTransport,
): Promise<AgentExecutor> {
  const stored = await storageStep(
    ProviderSettingsStorageError,
    "Failed to load provider settings",
    () => settings.repo.get(OPENAI_PROVIDER_ID),
  );
  if (!stored?.enabled) return new NoProviderExecutor();
  const configured = await settings.secretStatus(OPENAI_PROVIDER_ID).then(
    (status) => status.configured,
    () => false,
  );
  if (!configured) return new NoProviderExecutor();
  return new OpenAiAgentExecutor({
    transport: createTransport(),
    modelId: stored.modelId || DEFAULT_MODEL_ID,
    timeoutMs: stored.timeoutMs || DEFAULT_TIMEOUT_MS,
    maxOutputTokens: stored.maxOutputTokens || DEFAULT_MAX_OUTPUT_TOKENS,
  });
}
