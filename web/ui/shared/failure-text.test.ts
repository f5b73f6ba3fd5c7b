import { describe, expect, it } from "vitest";
import { TRANSPORT_ERROR_MESSAGES } from "../../domain/ai";
import { TaskEngineError } from "../../domain/engine";
import { CompanyStorageError } from "../../domain/company";
import { ownerFailureText, recordedFailureText, RecordNotFoundError } from "./failure-text";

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
});
