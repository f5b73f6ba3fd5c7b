// Reading an agent's reply: one JSON object, told apart from a reply the provider cut short,
// withheld or declined to give.
import type { ExecutionResult, JsonObject } from "../engine";
import { transportErrorMessage } from "./transport-errors";
import type { ChatCompletionReply } from "./transport";

/** The most of a refusal's own words that the owner's message quotes. */
export const REFUSAL_QUOTE_MAX = 300;

/** The reply text between one code fence around the whole of it ("```" or "```json"), if so. */
function unfenced(text: string): string {
  const fenced = /^```(?:json)?[ \t]*\r?\n([\s\S]*)\r?\n```$/i.exec(text.trim());
  return fenced && !fenced[1].includes("```") ? fenced[1] : text;
}

export type ParsedReply =
  { ok: true; output: JsonObject } | { ok: false; code: "invalid_json" | "invalid_output" };

/**
 * The reply text as one JSON object. Local servers often wrap it in one Markdown code fence;
 * exactly one fence around the whole text is taken off, nothing looser.
 */
export function parseReplyObject(content: string): ParsedReply {
  let output: unknown;
  try {
    output = JSON.parse(unfenced(content));
  } catch {
    return { ok: false, code: "invalid_json" };
  }
  if (typeof output !== "object" || output === null || Array.isArray(output)) {
    return { ok: false, code: "invalid_output" };
  }
  return { ok: true, output: output as JsonObject };
}

/** Words a failure code is said in to the owner. */
export type FailureWording = (code: string) => string;

function refused(refusal: string, said: FailureWording): ExecutionResult {
  const words = [...refusal.trim()];
  const quote =
    words.length > REFUSAL_QUOTE_MAX
      ? `${words.slice(0, REFUSAL_QUOTE_MAX).join("")}…`
      : words.join("");
  return {
    ok: false,
    code: "openai_refusal",
    message: `${said("openai_refusal")}AIの返答:「${quote}」`,
  };
}

/**
 * The agent's output from a reply, or the failure that says what became of it, in the words
 * `said` gives (by default the table's).
 */
export function readAgentReply(
  reply: Pick<ChatCompletionReply, "content" | "finishReason" | "refusal">,
  said: FailureWording = transportErrorMessage,
): ExecutionResult {
  const failure = (code: string): ExecutionResult => ({ ok: false, code, message: said(code) });
  if (reply.refusal) return refused(reply.refusal, said);
  if (reply.finishReason === "content_filter") return failure("openai_content_filtered");
  const parsed = parseReplyObject(reply.content);
  if (parsed.ok) return parsed;
  // A whole object that happens to end at the limit is still a whole object.
  return failure(reply.finishReason === "length" ? "openai_output_truncated" : parsed.code);
}
