import { invoke as bridgeInvoke, type Invoke } from "./bridge";
import {
  OpenAiTransportError,
  toTransportError,
  type ChatCompletionReply,
  type ChatCompletionRequest,
  type OpenAiTransport,
} from "../domain/ai";

interface HostChatResponse {
  content: string;
  model: string;
  usage?: { promptTokens: number; completionTokens: number; totalTokens: number } | null;
  finishReason?: string | null;
  refusal?: string | null;
}

/**
 * The call's outcome, unless the signal fires first: then "cancelled", and a reply that still
 * comes goes to `onLate`.
 */
function untilCancelled<T>(
  call: Promise<T>,
  signal: AbortSignal | undefined,
  onLate: (answer: T) => void,
): Promise<T> {
  if (!signal) return call;
  return new Promise<T>((resolve, reject) => {
    const onAbort = () => {
      reject(new OpenAiTransportError("cancelled"));
      call.then(onLate, () => undefined);
    };
    signal.addEventListener("abort", onAbort, { once: true });
    call.then(resolve, reject).finally(() => signal.removeEventListener("abort", onAbort));
  });
}

function toReply(response: HostChatResponse): ChatCompletionReply {
  const reply: ChatCompletionReply = { content: response.content, model: response.model };
  if (response.usage) {
    const { promptTokens, completionTokens, totalTokens } = response.usage;
    reply.usage = { promptTokens, completionTokens, totalTokens };
  }
  if (typeof response.finishReason === "string") reply.finishReason = response.finishReason;
  if (typeof response.refusal === "string" && response.refusal !== "") {
    reply.refusal = response.refusal;
  }
  return reply;
}

/**
 * Chat requests through the host's proxy, which holds the key (or, with
 * "local_ai_chat_completions", the address of the server on this computer). Cancelling stops the
 * wait only: the host call runs on until it ends, and its late answer is dropped.
 */
export function createOpenAiTransport(
  invoke: Invoke = bridgeInvoke,
  command: "openai_chat_completions" | "local_ai_chat_completions" = "openai_chat_completions",
): OpenAiTransport {
  return {
    async chatCompletions(request: ChatCompletionRequest): Promise<ChatCompletionReply> {
      const { signal } = request;
      try {
        if (signal?.aborted) throw new OpenAiTransportError("cancelled");
        const call = invoke<HostChatResponse>(command, {
          request: {
            model: request.model,
            messages: request.messages.map(({ role, content }) => ({ role, content })),
            timeoutMs: request.timeoutMs,
            maxTokens: request.maxTokens,
            jsonObject: request.jsonObject !== false,
          },
        });
        const response = await untilCancelled(call, signal, (late) =>
          request.onLateReply?.(toReply(late)),
        );
        return toReply(response);
      } catch (error) {
        throw toTransportError(error);
      }
    },
  };
}
