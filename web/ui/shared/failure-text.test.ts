import { describe, expect, it } from "vitest";
import { TRANSPORT_ERROR_MESSAGES } from "../../domain/ai";
import { PreflightError, TaskEngineError, validateAgainstSchema } from "../../domain/engine";
import { CompanyStorageError } from "../../domain/company";
import {
  ownerFailureText,
  recordedFailureDetail,
  recordedFailureText,
  RecordNotFoundError,
} from "./failure-text";

const asMessage = (failure: unknown) => (failure instanceof Error ? failure.message : "fallback");

describe("the owner's failure texts", () => {
  // What the host, the engine and the pages reject with, and a word of what the owner reads.
  it.each([
    ["a missing run", new TaskEngineError("Run not found", "run_not_found"), "「仕事の履歴」"],
    ["a missing agent page", new RecordNotFoundError("agent_not_found"), "「AI社員名簿」"],
    [
      "a decided approval",
      new TaskEngineError("Approval already decided", "approval_not_pending"),
      "もう許可または却下",
    ],
    ["a locked keyring", "secret_store_failed: Credential store operation failed", "キーリング"],
    ["an oversized key", "secret_too_long: API key too long", "長すぎます"],
    [
      "a refused key in the connection test",
      "openai_auth_error: OpenAI authentication failed",
      "APIキーを確認",
    ],
    ["a rate limit", "openai_rate_limited: OpenAI rate limit", "しばらくしてから"],
    ["an empty reply", "openai_empty_content: OpenAI returned empty content", "空でした"],
    ["a stopped host", "ipc transport: TypeError: Failed to fetch", "アプリの本体"],
    [
      "a storage error a stopped host caused",
      new CompanyStorageError(
        "Failed to load company",
        "ipc transport: TypeError: Failed to fetch",
      ),
      "アプリの本体",
    ],
  ])("%s reads in Japanese", (_, failure, words) => {
    const text = ownerFailureText(failure, asMessage);
    expect(text).toContain(words);
    expect(text).not.toMatch(/[a-z]{5}/);
  });

  it("leaves a domain error without a known code to its own message, and the rest to the fallback", () => {
    expect(ownerFailureText(new Error("会社名を入力してください"), asMessage)).toBe(
      "会社名を入力してください",
    );
    expect(ownerFailureText({ nothing: true }, asMessage)).toBe("fallback");
  });

  it("reads a stopped run by its code, keeping its own message for codes it does not know and where it adds to the code's words", () => {
    expect(
      recordedFailureText({
        failureCode: "execution_timeout",
        failureMessage: "Execution timed out after 30000ms",
      }),
    ).toContain("時間内に届きません");
    expect(recordedFailureText({ failureCode: "odd_code", failureMessage: "理由" })).toBe("理由");
    const refused = `${TRANSPORT_ERROR_MESSAGES.openai_refusal}AIの返答:「できません」`;
    expect(recordedFailureText({ failureCode: "openai_refusal", failureMessage: refused })).toBe(
      refused,
    );
    expect(
      recordedFailureText({ failureCode: "openai_rate_limited", failureMessage: "rate limited" }),
    ).toBe(TRANSPORT_ERROR_MESSAGES.openai_rate_limited);
    expect(recordedFailureText({ failureCode: null, failureMessage: null })).toBeNull();
  });

  it("keeps the words of the connection that was used for a code both connections share", () => {
    const local = TRANSPORT_ERROR_MESSAGES.invalid_json.replace("OpenAI", "");
    const recorded = { failureCode: "invalid_json", failureMessage: "" };
    for (const message of [
      "この端末のAIの返事がJSONの形になっていませんでした。もう一度試すか、指示どおりにJSONで答えられるモデルを「AIをつなぐ」で選んでください。",
      TRANSPORT_ERROR_MESSAGES.invalid_json,
    ]) {
      expect(recordedFailureText({ ...recorded, failureMessage: message })).toBe(message);
    }
    // Words that are neither are not trusted over the code's own.
    expect(recordedFailureText({ ...recorded, failureMessage: local })).toBe(
      TRANSPORT_ERROR_MESSAGES.invalid_json,
    );
  });
});

/** The validator's own message for a value the schema refuses. */
function refusal(value: unknown, schema: object, label: string): string {
  try {
    validateAgainstSchema(value, schema, label);
  } catch (error) {
    return (error as Error).message;
  }
  throw new Error("the value was accepted");
}

describe("a value a schema refused", () => {
  const topic = { type: "object", required: ["topic"], properties: { topic: { type: "string" } } };
  const limits = {
    type: "object",
    properties: {
      topic: { type: "string", minLength: 2, maxLength: 5 },
      count: { type: "integer", minimum: 1, maximum: 3 },
      tone: { enum: ["丁寧", "軽め"] },
      detail: { type: "object", required: ["who"], properties: { who: { type: "string" } } },
    },
    additionalProperties: false,
  };
  // Each says which value and field, what was expected, and where to mend it.
  it.each([
    [
      "a missing field of the input",
      {},
      topic,
      "workflow.input",
      ["「topic」がありません", "くわしい入力を直して"],
    ],
    ["a field of another type", { topic: 3 }, topic, "workflow.input", ["「topic」は文字で入れる"]],
    ["input that is not an object", [], topic, "workflow.input", ["項目のまとまり"]],
    [
      "text too short",
      { topic: "a" },
      limits,
      "workflow.input",
      ["「topic」が短すぎます（2文字以上）"],
    ],
    ["text too long", { topic: "abcdef" }, limits, "workflow.input", ["長すぎます（5文字まで）"]],
    [
      "a number too small",
      { count: 0 },
      limits,
      "workflow.input",
      ["「count」が小さすぎます（1以上）"],
    ],
    ["a number too large", { count: 4 }, limits, "workflow.input", ["大きすぎます（3以下）"]],
    [
      "a value outside a list",
      { tone: "怒り" },
      limits,
      "workflow.input",
      ["決められた値のどれでも"],
    ],
    [
      "a field the schema does not allow",
      { extra: 1 },
      limits,
      "workflow.input",
      ["決まりにない「extra」"],
    ],
    [
      "a missing nested field",
      { detail: {} },
      limits,
      "workflow.input",
      ["「detail.who」がありません"],
    ],
    [
      "a missing field of the run's result",
      {},
      topic,
      "workflow.output",
      ["仕事の仕上がり", "「topic」がありません", "「仕事の手順」で"],
    ],
    [
      "a step's input",
      {},
      topic,
      "agent(node_writer).input",
      ["工程「node_writer」", "マッピング"],
    ],
  ])("%s", (_case, value, schema, label, words) => {
    const message = refusal(value, schema, label);
    const recorded = { failureCode: "schema_validation_failed", failureMessage: message };
    const text = recordedFailureText(recorded)!;
    for (const word of words) expect(text).toContain(word);
    expect(text).not.toContain(label);
    expect(recordedFailureDetail(recorded)).toBe(`schema_validation_failed: ${message}`);
    // A refused start says the same, from the error itself.
    expect(
      ownerFailureText(new PreflightError(message, "schema_validation_failed"), asMessage),
    ).toBe(text);
  });

  it("leaves a message it cannot read, and the engine's own Japanese words, as they are", () => {
    for (const message of [
      "workflow.input: something new",
      "AIの返答に、出力の形で必ず入る「draft」がありませんでした。",
    ]) {
      const recorded = { failureCode: "schema_validation_failed", failureMessage: message };
      expect(recordedFailureText(recorded)).toBe(message);
      expect(recordedFailureDetail(recorded)).toBeUndefined();
    }
  });
});
