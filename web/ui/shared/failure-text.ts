// What the owner reads when something fails: every code the page can meet, said in Japanese with
// what to do. AI failures keep the words the run records already use; the code itself stays in
// the run's record and the host's answer for whoever reads them.
import {
  isTransportErrorCode,
  transportErrorMessage,
  transportErrorWordings,
} from "../../domain/ai";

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

// A value a schema refused. The validator words it in English for the records ("<label>: <what>");
// the owner reads which value and field it was, what was expected and where to mend it.

const TYPE_WORDS: Record<string, string> = {
  string: "文字",
  number: "数値",
  integer: "整数",
  boolean: "はい／いいえ（true か false）",
  object: "項目のまとまり（{ } のオブジェクト）",
  array: "一覧（[ ] の配列）",
  null: "空（null）",
};

const typeWords = (types: string) =>
  types
    .split("|")
    .map((type) => TYPE_WORDS[type] ?? type)
    .join("または");

const MAPPING_REMEDY =
  "「仕事の手順」で、この工程へ渡す項目（マッピング）を直した版を有効にしてから、もう一度依頼してください。";

/** What each checked value is to the owner, and where it is mended. */
function checkedValue(label: string): { what: string; remedy: string } | null {
  if (label === "workflow.input" || label === "start.output") {
    return {
      what: "仕事の入力（くわしい入力）",
      remedy: "くわしい入力を直してから、もう一度依頼してください。",
    };
  }
  if (label === "workflow.output") {
    return {
      what: "仕事の仕上がり（終了に渡す内容）",
      remedy:
        "「仕事の手順」で、終了へ渡す項目（マッピング）か「手順の出力項目」を直した版を有効にしてから、もう一度依頼してください。",
    };
  }
  if (label === "human_approval.input")
    return { what: "許可の工程に渡す内容", remedy: MAPPING_REMEDY };
  if (label === "human_approval.output") {
    return {
      what: "許可の記録",
      remedy: "「あなたの確認待ち」から開き直して、もう一度許可してください。",
    };
  }
  const step = /^(?:agent|successor)\((.+)\)\.input$/.exec(label);
  return step ? { what: `工程「${step[1]}」に渡す内容`, remedy: MAPPING_REMEDY } : null;
}

/** The limits a keyword rule sets, in the owner's words. */
const RULE_WORDS: [RegExp, (limit: string) => string][] = [
  [/^must NOT have fewer than (\d+) characters$/, (n) => `が短すぎます（${n}文字以上）。`],
  [/^must NOT have more than (\d+) characters$/, (n) => `が長すぎます（${n}文字まで）。`],
  [/^must be >= (.+)$/, (n) => `が小さすぎます（${n}以上）。`],
  [/^must be <= (.+)$/, (n) => `が大きすぎます（${n}以下）。`],
  [/^must be equal to one of the allowed values$/, () => "が、決められた値のどれでもありません。"],
  [/^must be equal to constant$/, () => "が、決められた値と違います。"],
];

/** What was wrong, after the value's name; null for a text that is no violation. */
function violationWords(text: string): string | null {
  let found = /^(?:(.+): )?missing required property "(.*)"$/.exec(text);
  if (found) {
    const field = found[1] ? `${found[1]}.${found[2]}` : found[2];
    return `に、必ず入る「${field}」がありません。`;
  }
  if ((found = /^expected (\S+)$/.exec(text))) {
    return `は${typeWords(found[1])}で渡す決まりですが、別の形でした。`;
  }
  if ((found = /^property "(.*)" expected type (\S+)$/.exec(text))) {
    return `の「${found[1]}」は${typeWords(found[2])}で入れる決まりですが、別の形でした。`;
  }
  if ((found = /^unexpected property "(.*)"$/.exec(text))) {
    return `に、決まりにない「${found[1]}」が入っています。`;
  }
  found = /^(?:(.*) )?(must .+)$/.exec(text);
  if (!found) return null;
  const at = found[1] ? `の「${found[1]}」` : "";
  for (const [pattern, words] of RULE_WORDS) {
    const rule = pattern.exec(found[2]);
    if (rule) return `${at}${words(rule[1])}`;
  }
  return null;
}

/**
 * The owner's words for a value a schema refused ("<label>: <violation>", as the validator
 * records it), or null for a text of another kind.
 */
export function schemaViolationText(message: string): string | null {
  const colon = message.indexOf(": ");
  if (colon < 0) return null;
  const value = checkedValue(message.slice(0, colon));
  const words = value && violationWords(message.slice(colon + 2));
  return value && words ? `${value.what}${words}${value.remedy}` : null;
}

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

/** The known text of a failure: by its code, or by its message for a value a schema refused. */
function knownFailureText(code: string | null, message: string | null): string | null {
  if (code === "schema_validation_failed") return message ? schemaViolationText(message) : null;
  return failureCodeText(code);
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
    const known = knownFailureText(
      codeOf(current),
      current instanceof Error ? current.message : null,
    );
    if (known) return known;
    current = current instanceof Error ? current.cause : undefined;
  }
  return otherwise(failure);
}

/**
 * A stopped run or step as the owner reads it: the known text of its code, else its message. A
 * recorded message that begins with one of the code's texts keeps what only that failure knows
 * (the AI's own words of a refusal, the wait a rate limit asked for, the connection it named).
 */
export function recordedFailureText(item: {
  failureCode: string | null;
  failureMessage: string | null;
}): string | null {
  const { failureCode: code, failureMessage: message } = item;
  const known = knownFailureText(code, message);
  if (!known) return message || code;
  const wordings = code && isTransportErrorCode(code) ? transportErrorWordings(code) : [known];
  return message && wordings.some((words) => message.startsWith(words)) ? message : known;
}

/** What a stopped run or step recorded, where the owner's text says it otherwise (a tooltip). */
export function recordedFailureDetail(item: {
  failureCode: string | null;
  failureMessage: string | null;
}): string | undefined {
  const shown = recordedFailureText(item);
  const recorded = [item.failureCode, item.failureMessage].filter(Boolean).join(": ");
  return shown && shown !== item.failureMessage && recorded ? recorded : undefined;
}

/** What a failure itself said, where the owner's text says it otherwise (a tooltip). */
export function failureDetail(failure: unknown, shown: string): string | undefined {
  const own =
    failure instanceof Error ? failure.message : typeof failure === "string" ? failure : "";
  return own && own !== shown ? own : undefined;
}

/** A page found nothing under the id it was opened with. */
export class RecordNotFoundError extends Error {
  override readonly name = "RecordNotFoundError";

  constructor(readonly code: "run_not_found" | "agent_not_found" | "workflow_not_found") {
    super(code);
  }
}
