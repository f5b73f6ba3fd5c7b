import { storageStep } from "../shared";
import { ProviderSettingsStorageError } from "./errors";
import { NoProviderExecutor, OpenAiAgentExecutor } from "./executors";
import type { AgentExecutor } from "../engine";
import {
  DEFAULT_MAX_OUTPUT_TOKENS,
  DEFAULT_MODEL_ID,
  DEFAULT_TIMEOUT_MS,
  LOCAL_PROVIDER_ID,
  OPENAI_PROVIDER_ID,
} from "./provider-settings";
import type { ProviderSettingsService } from "./provider-settings-service";
import type { OpenAiTransport } from "./transport";
import { transportErrorMessage } from "./transport-errors";

const LOCAL_AI_SWITCHED_OFF =
  "この端末のAIが有効になっていません。「AIをつなぐ」で「有効にする」にチェックを入れてください。";

/** The transports of the two connections; the host holds the key and the local address. */
export interface TransportFactory {
  openai(): OpenAiTransport;
  local(): OpenAiTransport;
}

/**
 * The executor for a new task engine: the chosen connection when the owner switched it on and it
 * can be used (OpenAI with a stored key, the local server with a chosen model), otherwise one
 * that fails every agent node with advice. A settings row that cannot be read fails the choice; a
 * key store that cannot answer only means no provider, and the local connection never asks it.
 */
export async function selectAgentExecutor(
  settings: ProviderSettingsService,
  transports: TransportFactory,
): Promise<AgentExecutor> {
  const stored = await storageStep(
    ProviderSettingsStorageError,
    "Failed to load provider settings",
    () => settings.repo.get(OPENAI_PROVIDER_ID),
  );
  if (!stored?.enabled) {
    return new NoProviderExecutor(
      stored?.connection === "local" ? LOCAL_AI_SWITCHED_OFF : undefined,
    );
  }
  const limits = {
    timeoutMs: stored.timeoutMs || DEFAULT_TIMEOUT_MS,
    maxOutputTokens: stored.maxOutputTokens || DEFAULT_MAX_OUTPUT_TOKENS,
  };
  if (stored.connection === "local") {
    if (!stored.localModelId) {
      return new NoProviderExecutor(transportErrorMessage("local_ai_model_not_chosen"));
    }
    return new OpenAiAgentExecutor({
      transport: transports.local(),
      providerId: LOCAL_PROVIDER_ID,
      modelId: stored.localModelId,
      ...limits,
    });
  }
  const configured = await settings.secretStatus(OPENAI_PROVIDER_ID).then(
    (status) => status.configured,
    () => false,
  );
  if (!configured) return new NoProviderExecutor();
  return new OpenAiAgentExecutor({
    transport: transports.openai(),
    modelId: stored.modelId || DEFAULT_MODEL_ID,
    ...limits,
  });
}
