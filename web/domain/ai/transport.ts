// The page's road to the AI provider: one chat request through the host's proxy. The
// implementation over the command bridge lives in the infrastructure layer.

export interface ChatMessage {
  role: string;
  content: string;
}

export interface ChatCompletionRequest {
  model: string;
  messages: ChatMessage[];
  timeoutMs: number;
  maxTokens: number;
  /** Ask the provider for a JSON object; true unless explicitly false. */
  jsonObject?: boolean;
  /** Stops waiting for the reply (the host call itself runs on and its answer is dropped). */
  signal?: AbortSignal;
  /** Hears of a reply that came after the signal ended the wait: it was still paid for. */
  onLateReply?: (reply: ChatCompletionReply) => void;
}

export interface TokenUsage {
  promptTokens: number;
  completionTokens: number;
  totalTokens: number;
}

export interface ChatCompletionReply {
  content: string;
  model: string;
  usage?: TokenUsage;
  /** Why the provider stopped: "stop", or "length" and "content_filter" for a reply cut short. */
  finishReason?: string;
  /** The model's own words when it declined; `content` is then empty. */
  refusal?: string;
}

export interface OpenAiTransport {
  /** Yields the reply, or throws an `OpenAiTransportError`. */
  chatCompletions(request: ChatCompletionRequest): Promise<ChatCompletionReply>;
}

/**
 * A host command call: the command name and its arguments, answered or rejected by the host.
 * Domain services that need the host beyond the database (the key store) are given one.
 */
export type HostCommand = <T = unknown>(
  command: string,
  args?: Record<string, unknown>,
) => Promise<T>;
