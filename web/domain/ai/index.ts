export * from "./provider-settings";
export { ProviderSettingsStorageError, ProviderSettingsValidationError } from "./errors";
export type {
  ChatCompletionReply,
  ChatCompletionRequest,
  ChatMessage,
  HostCommand,
  OpenAiTransport,
  TokenUsage,
} from "./transport";
export {
  connectionErrorMessage,
  isRetryableTransportCode,
  isTransportErrorCode,
  OpenAiTransportError,
  rateLimitedMessage,
  toTransportError,
  TRANSPORT_ERROR_MESSAGES,
  transportErrorMessage,
  transportErrorWordings,
  type TransportErrorCode,
} from "./transport-errors";
export { SqliteProviderSettingsRepository } from "./sqlite-provider-settings-repository";
export { ProviderSettingsService, type ConnectionTestResult } from "./provider-settings-service";
export { buildAgentMessages } from "./agent-messages";
export {
  parseReplyObject,
  readAgentReply,
  REFUSAL_QUOTE_MAX,
  type ParsedReply,
} from "./agent-reply";
export {
  MAX_RETRY_AFTER_MS,
  MAX_TRANSPORT_RETRIES,
  NoProviderExecutor,
  OpenAiAgentExecutor,
  PROVIDER_UNAVAILABLE_MESSAGE,
  retryDelayMs,
  type OpenAiAgentExecutorSettings,
} from "./executors";
export { selectAgentExecutor } from "./select-agent-executor";
export { ARTICLE_DRAFT_SCHEMA, EDITOR_INPUT_SCHEMA, FINAL_ARTICLE_SCHEMA } from "./article-schemas";
export {
  ADDITIONAL_ROLES,
  additionalEmployeeInput,
  firstEmployeeInput,
  type AdditionalRole,
} from "./hire-templates";
export {
  ARTICLE_PIPELINE_MARKER,
  articleWorkflowDefinition,
  ensureArticlePipeline,
  type ArticlePipeline,
  type ArticlePipelineOptions,
  type ArticlePipelineServices,
} from "./article-pipeline";
