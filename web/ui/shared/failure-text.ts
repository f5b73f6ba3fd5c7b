// What the owner reads when something fails: every code the page can meet, said in Japanese with
// what to do. AI failures keep the words the run records already use; the code itself stays in
// the run's record and the host's answer for whoever reads them.
import { isTransportErrorCode, transportErrorMessage } from "../../domain/ai";

const PAGE_FAILURES: Record<string, string> = {
  run_not_found: "この仕事の記録が見つかりません。「仕事の履歴」から開き直してください。",
  agent_not_found: "このAI社員が見つかりません。「AI社員名簿」から開き直してください。",
  workflow_not_found: "この仕事の手順が見つかりません。「仕事の手順」から選び直してください。",
  workflow_not_active:
    "この仕事の手順はいま使えない状態です。「仕事の手順」で有効にしてから頼んでください。",
  no_active_version:
    "この仕事の手順には有効な版がありません。「仕事の手順」で版を有効にしてから頼んでください。",
  version_not_active:
    "この仕事の手順には有効な版がありません。「仕事の手順」で版を有効にしてから頼んでください。",
  approval_not_found:
    "この許可の記録が見つかりません。「あなたの確認待ち」を開き直して確認してください。",
  approval_not_pending:
    "この下書きはもう許可または却下されています。「仕事の詳細」で進み具合を確認してください。",
  execution_timeout: "AIの返事が時間内に届きませんでした。少し待ってから、もう一度試してください。",
  mapping_runtime_error:
    "AIの返事に、次の工程で使う下書きが入っていませんでした。もう一度依頼してください。",
  host_unreachable:
    "アプリの本体とつながりません。アプリを開き直してから、もう一度試してください。",
};

function codeOf(failure: unknown): string | null {
  if (typeof failure === "object" && failure !== null && "code" in failure) {
    const { code } = failure as { code: unknown };
    if (typeof code === "string" && code !== "") return code;
  }
  const text = failure instanceof Error ? failure.message : String(failure);
  // The page's own bridge to the host says so when the host cannot be reached at all.
  if (text.startsWith("ipc transport")) return "host_unreachable";
  // The host rejects its provider commands as "code: detail".
  return /^([a-z][a-z0-9_]*): /.exec(text)?.[1] ?? null;
}

/** The owner's text for a failure code, or null when the code has none. */
export function failureCodeText(code: string | null | undefined): string | null {
  if (!code) return null;
  if (isTransportErrorCode(code)) return transportErrorMessage(code);
  return Object.hasOwn(PAGE_FAILURES, code) ? PAGE_FAILURES[code] : null;
}

/**
 * The owner's text for a failure whose code is known, here or in what caused it (a storage
 * error that a stopped host caused); otherwise what the page shows for it (a domain error's own
 * message, or the page's fallback).
 */
export function ownerFailureText(
  failure: unknown,
  otherwise: (failure: unknown) => string,
): string {
  let current: unknown = failure;
  for (let depth = 0; depth < 4 && current !== undefined && current !== null; depth += 1) {
    const known = failureCodeText(codeOf(current));
    if (known) return known;
    current = current instanceof Error ? current.cause : undefined;
  }
  return otherwise(failure);
}

/**
 * A stopped run or step as the owner reads it: the known text of its code, else its message. A
 * recorded message that begins with the known text keeps what only that failure knows (the AI's
 * own words of a refusal, the wait a rate limit asked for).
 */
export function recordedFailureText(item: {
  failureCode: string | null;
  failureMessage: string | null;
}): string | null {
  const known = failureCodeText(item.failureCode);
  if (known && item.failureMessage?.startsWith(known)) return item.failureMessage;
  return known ?? (item.failureMessage || item.failureCode);
}

/** A page found nothing under the id it was opened with. */
export class RecordNotFoundError extends Error {
  override readonly name = "RecordNotFoundError";

  constructor(readonly code: "run_not_found" | "agent_not_found" | "workflow_not_found") {
    super(code);
  }
}
