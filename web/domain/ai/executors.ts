import { buildAgentMessages } from "./agent-messages";
import { readAgentReply } from "./agent-reply";
import type { AgentExecutor, ExecutionRequest, ExecutionResult, ReplyUsage } from "../engine";
import { LOCAL_PROVIDER_ID } from "./provider-settings";
import {
  connectionErrorMessage,
  isRetryableTransportCode,
  OpenAiTransportError,
} from "./transport-errors";
import type { ChatCompletionReply, OpenAiTransport } from "./transport";

/** Further tries after the first call, for failures that may pass on their own. */
export const MAX_TRANSPORT_RETRIES = 2;
/** How much longer than the owner's time limit the engine lets one attempt take. */
export const ATTEMPT_MARGIN_MS = 5_000;

/** The wait before try k + 1 after try k failed (k from 0): 400 ms, then 800 ms. */
export function retryDelayMs(failedTry: number): number {
  return 400 * (failedTry + 1);
}

/**
 * The longest wait a rate limit's Retry-After is honoured with before the next try; a longer
 * one ends the call at once with the owner told when to try again.
 */
export const MAX_RETRY_AFTER_MS = 10000;

/** The wait before the next try after this failure of try `failedTry`, or null for none. */
function waitBeforeRetry(error: OpenAiTransportError, failedTry: number): number | null {
  if (!isRetryableTransportCode(error.code) || failedTry >= MAX_TRANSPORT_RETRIES) return null;
  const asked = error.retryAfterMs;
  if (asked === undefined) return retryDelayMs(failedTry);
  return asked <= MAX_RETRY_AFTER_MS ? Math.max(asked, retryDelayMs(failedTry)) : null;
}

/** Waits, unless the signal fires first; answers whether the wait ran its full course. */
function pause(ms: number, signal: AbortSignal): Promise<boolean> {
  return new Promise((done) => {
    const onAbort = () => {
      clearTimeout(timer);
      done(false);
    };
    const timer = setTimeout(() => {
      signal.removeEventListener("abort", onAbort);
      done(true);
    }, ms);
    signal.addEventListener("abort", onAbort, { once: true });
  });
}

export interface OpenAiAgentExecutorSettings {
  transport: OpenAiTransport;
  /** Whose usage the replies are: "openai" unless the transport reaches another server. */
  providerId?: string;
  modelId: string;
  timeoutMs: number;
  maxOutputTokens: number;
}

/**
 * Runs an agent as one JSON-object chat call, with brief retries for rate limits and network
 * failures. Provider failures come back as results in the transport's vocabulary; whether the
 * object fits the agent's output schema is the engine's check.
 */
export class OpenAiAgentExecutor implements AgentExecutor {
  readonly providerId: string;
  /**
   * The owner's time limit is the host's limit for each request; the engine waits a little
   * longer, so the host's answer (a reply, or its own time-out) always arrives in time.
   */
  readonly attemptTimeoutMs: number;

  constructor(private readonly settings: OpenAiAgentExecutorSettings) {
    this.providerId = settings.providerId ?? "openai";
    this.attemptTimeoutMs = settings.timeoutMs + ATTEMPT_MARGIN_MS;
  }

  /** A failure's words name the connection that was used, not always OpenAI. */
  private readonly said = (code: string) =>
    connectionErrorMessage(code, this.providerId === LOCAL_PROVIDER_ID);

  /** An OpenAI failure's own message may say more than its code: the wait a rate limit asked. */
  private saidOf(error: OpenAiTransportError): string {
    return this.providerId === LOCAL_PROVIDER_ID ? this.said(error.code) : error.message;
  }

  private failure(code: string, message = this.said(code)): ExecutionResult {
    return { ok: false, code, message };
  }

  async execute(request: ExecutionRequest): Promise<ExecutionResult> {
    const { signal } = request;
    const { transport, modelId, maxOutputTokens } = this.settings;
    const timeoutMs =
      request.timeoutMs > 0
        ? Math.min(request.timeoutMs, this.settings.timeoutMs)
        : this.settings.timeoutMs;
    const messages = buildAgentMessages(request);
    for (let attempt = 0; ; attempt += 1) {
      if (signal.aborted) return this.failure("cancelled");
      let reply: ChatCompletionReply;
      try {
        reply = await transport.chatCompletions({
          model: modelId,
          messages,
          timeoutMs,
          maxTokens: maxOutputTokens,
          jsonObject: true,
          signal,
          onLateReply: (late) => request.onLateUsage?.(this.usageOf(late)),
        });
      } catch (thrown) {
        const error =
          thrown instanceof OpenAiTransportError
            ? thrown
            : new OpenAiTransportError("openai_request_failed");
        if (error.code === "cancelled") return this.failure(error.code);
        const wait = waitBeforeRetry(error, attempt);
        if (wait === null) return this.failure(error.code, this.saidOf(error));
        if (!(await pause(wait, signal))) return this.failure("cancelled");
        continue;
      }
      return { ...readAgentReply(reply, this.said), usage: this.usageOf(reply) };
    }
  }

  /** Priced by the model the owner chose; a reply without counts used none that we know of. */
  private usageOf(reply: ChatCompletionReply): ReplyUsage {
    const counts = reply.usage ?? { promptTokens: 0, completionTokens: 0, totalTokens: 0 };
    return {
      providerId: this.providerId,
      modelId: this.settings.modelId,
      promptTokens: counts.promptTokens,
      completionTokens: counts.completionTokens,
      totalTokens: counts.totalTokens,
    };
  }
}

export const PROVIDER_UNAVAILABLE_MESSAGE =
  "AI Provider未接続です。「AIをつなぐ」でOpenAI APIキーを登録し有効化してください。";

/** Used while no provider can be used: every agent node fails with the same advice. */
export class NoProviderExecutor implements AgentExecutor {
  readonly providerId = "unavailable";

  /** `advice` says what is missing; by default the OpenAI key and the switch. */
  constructor(private readonly advice = PROVIDER_UNAVAILABLE_MESSAGE) {}

  async execute(): Promise<ExecutionResult> {
    return { ok: false, code: "provider_unavailable", message: this.advice };
  }
}
