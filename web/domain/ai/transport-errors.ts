// The fixed vocabulary every AI failure is reported in, whatever the host or the network said.
// The owner sees these messages; the host's own detail never reaches the page's screens.

export const TRANSPORT_ERROR_MESSAGES = {
  openai_auth_error: "OpenAIの認証に失敗しました。APIキーを確認してください。",
  openai_rate_limited: "OpenAIの利用制限に達しました。しばらくしてから再試行してください。",
  openai_timeout: "OpenAIへの接続がタイムアウトしました。",
  openai_network_error: "OpenAIへのネットワーク接続に失敗しました。",
  openai_server_error: "OpenAI側でサーバーエラーが発生しました。",
  openai_invalid_response: "OpenAIの応答形式が不正でした。",
  openai_empty_content: "OpenAIの応答が空でした。",
  openai_unavailable: "OpenAIを利用できません。",
  openai_model_error: "指定モデルをこのキーで利用できません。",
  openai_request_rejected: "OpenAIがリクエストを拒否しました。",
  openai_billing_error:
    "OpenAIの課金または利用枠の問題です。OpenAIのサイトで契約プランと残高（クレジット）を確認してください。",
  openai_bad_request: "OpenAIへのリクエスト内容が不正でした。",
  openai_request_failed: "OpenAIリクエストに失敗しました。",
  openai_http_error: "OpenAIリクエストに失敗しました。",
  secret_not_configured: "APIキーが未設定です。",
  secret_store_failed:
    "このPCのキー保管（デスクトップのキーリング）が使えません。鍵がかかっているか、見つかりません。キーリングを開ける状態にするまで、APIキーは保存も利用もできません。",
  secret_too_long:
    "APIキーが長すぎます。OpenAIの画面からキーだけをコピーし直して、貼り付けてください。",
  cancelled: "実行が中止されました。",
  invalid_json: "OpenAIがJSON以外を返しました。",
  invalid_output: "OpenAIのJSONがオブジェクトではありません。",
  openai_response_too_large:
    "OpenAIの返答が大きすぎるため受け取りませんでした。「AIをつなぐ」で一度に書く長さの上限を下げるか、依頼を短くしてください。",
  openai_output_truncated:
    "AIの返答が一度に書く長さの上限で途切れました。「AIをつなぐ」で一度に書く長さの上限を上げるか、依頼を短くしてください。",
  openai_content_filtered:
    "OpenAIが内容の規則に触れるとして返答を出しませんでした。依頼文を見直してから、もう一度試してください。",
  openai_refusal: "AIがこの依頼を断りました。依頼文を見直してから、もう一度試してください。",
  local_ai_settings_unreadable:
    "この端末のAIの設定を読めませんでした。アプリを開き直してから、もう一度試してください。",
  local_ai_address_refused:
    "この端末のAIのアドレスは「http://127.0.0.1:11434」のように、この端末を指す http のものだけ使えます。「AIをつなぐ」でアドレスを確かめてください。",
  local_ai_model_not_chosen:
    "この端末のAIのモデルが決まっていません。「AIをつなぐ」でモデルを選ぶか入力してください。",
  local_ai_not_running:
    "この端末のAIが動いていません。AIのアプリ（サーバー）を起動してから、もう一度試してください。",
  local_ai_timeout:
    "この端末のAIが待ち時間の上限までに答えませんでした。「待ち時間の上限」を長くするか、軽いモデルを選んでください。",
  local_ai_network_error:
    "この端末のAIとの通信が途中で切れました。AIのアプリが動いているか確かめて、もう一度試してください。",
  local_ai_not_compatible:
    "このアドレスではAIとは別のものが答えました。AIのアプリのアドレスと番号（ポート）を確かめてください。",
  local_ai_redirect_refused:
    "この端末のAIが別の場所へ転送しようとしたので止めました。アドレスを確かめてください。",
  local_ai_model_missing:
    "このモデルはこの端末のAIに読み込まれていません。AIのアプリでモデルを用意するか、一覧から選び直してください。",
  local_ai_no_models:
    "この端末のAIにモデルがありません。AIのアプリでモデルをダウンロードしてから、もう一度試してください。",
  local_ai_server_error:
    "この端末のAIでエラーが起きました。AIのアプリの画面を確かめてから、もう一度試してください。",
  local_ai_request_rejected:
    "この端末のAIがリクエストを受け付けませんでした。モデルや「出力の上限」を確かめてください。",
  local_ai_empty_content:
    "この端末のAIの応答が空でした。もう一度試すか、別のモデルを選んでください。",
  local_ai_response_too_large:
    "この端末のAIの返答が大きすぎるため受け取りませんでした。「一度に書く長さの上限」を下げるか、依頼を短くしてください。",
} as const;

export type TransportErrorCode = keyof typeof TRANSPORT_ERROR_MESSAGES;

export function isTransportErrorCode(code: string): code is TransportErrorCode {
  return Object.hasOwn(TRANSPORT_ERROR_MESSAGES, code);
}

/** The owner's message for a code; a code outside the table reads as a failed request. */
export function transportErrorMessage(code: string): string {
  return TRANSPORT_ERROR_MESSAGES[isTransportErrorCode(code) ? code : "openai_request_failed"];
}

/**
 * The words of the codes whose table text names OpenAI although the AI on this computer can be
 * the one that answered: a reply it gave that cannot be used, or a call that failed without a
 * code of the local server's own.
 */
const LOCAL_AI_CALL_FAILED =
  "この端末のAIへの依頼に失敗しました。AIのアプリが動いているか確かめて、もう一度試してください。";
const LOCAL_AI_MESSAGES: Partial<Record<TransportErrorCode, string>> = {
  invalid_json:
    "この端末のAIの返事がJSONの形になっていませんでした。もう一度試すか、指示どおりにJSONで答えられるモデルを「AIをつなぐ」で選んでください。",
  invalid_output:
    "この端末のAIの返事が、{ } で囲んだJSONのオブジェクトになっていませんでした。もう一度試すか、別のモデルを「AIをつなぐ」で選んでください。",
  openai_content_filtered:
    "この端末のAIが内容の規則に触れるとして返答を出しませんでした。依頼文を見直すか、別のモデルを選んでください。",
  openai_request_failed: LOCAL_AI_CALL_FAILED,
  openai_http_error: LOCAL_AI_CALL_FAILED,
};

/** The owner's message for a code, in the words of the connection that was used. */
export function connectionErrorMessage(code: string, onThisComputer: boolean): string {
  const local = onThisComputer && isTransportErrorCode(code) ? LOCAL_AI_MESSAGES[code] : undefined;
  return local ?? transportErrorMessage(code);
}

/** Every text a code of the table is said in, whichever connection was used. */
export function transportErrorWordings(code: TransportErrorCode): string[] {
  const local = LOCAL_AI_MESSAGES[code];
  return local ? [TRANSPORT_ERROR_MESSAGES[code], local] : [TRANSPORT_ERROR_MESSAGES[code]];
}

/** Only these failures can pass on their own, so only these are worth another try. */
export function isRetryableTransportCode(code: string): boolean {
  return code === "openai_rate_limited" || code === "openai_network_error";
}

/** The rate-limit message once the provider has said how long to wait. */
export function rateLimitedMessage(retryAfterMs: number): string {
  const seconds = Math.max(1, Math.ceil(retryAfterMs / 1000));
  const when = seconds < 120 ? `${seconds}秒` : `${Math.ceil(seconds / 60)}分`;
  return `${TRANSPORT_ERROR_MESSAGES.openai_rate_limited}目安は${when}ほど後です。`;
}

export class OpenAiTransportError extends Error {
  override readonly name = "OpenAiTransportError";
  readonly code: TransportErrorCode;
  /** How long the provider asked to wait before the next request, when it said. */
  readonly retryAfterMs?: number;

  constructor(code: string, retryAfterMs?: number) {
    const known = isTransportErrorCode(code) ? code : "openai_request_failed";
    const waits = known === "openai_rate_limited" && retryAfterMs !== undefined;
    super(waits ? rateLimitedMessage(retryAfterMs) : TRANSPORT_ERROR_MESSAGES[known]);
    this.code = known;
    if (waits) this.retryAfterMs = retryAfterMs;
  }
}

/** The host adds the provider's wait to a rate limit as "(retry after <n> ms)". */
function retryAfterIn(text: string): number | undefined {
  const match = /\(retry after (\d{1,12}) ms\)/.exec(text);
  return match ? Number(match[1]) : undefined;
}

const textRules: [RegExp, TransportErrorCode][] = [
  [/api key not configured|secret_not_configured/i, "secret_not_configured"],
  [/cancelled|aborted|aborterror/i, "cancelled"],
  [/429|rate.?limit/i, "openai_rate_limited"],
  [/401|403|auth/i, "openai_auth_error"],
  [/timeout|timed out/i, "openai_timeout"],
  [/network|connect/i, "openai_network_error"],
];

/**
 * Classifies any failure of a chat call. The host rejects with "code: detail", so a leading
 * code of the table decides; otherwise words in the text do, and anything else is a failed
 * request.
 */
export function toTransportError(error: unknown): OpenAiTransportError {
  if (error instanceof OpenAiTransportError) return error;
  const raw = error instanceof Error ? error.message : String(error);
  const text = raw.replace(/^error:\s*/i, "");
  const colon = text.indexOf(":");
  if (colon >= 0) {
    const lead = text.slice(0, colon).trim();
    if (isTransportErrorCode(lead)) return new OpenAiTransportError(lead, retryAfterIn(text));
  }
  const rule = textRules.find(([pattern]) => pattern.test(text));
  return new OpenAiTransportError(rule ? rule[1] : "openai_request_failed");
}
