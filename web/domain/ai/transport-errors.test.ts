import { describe, expect, it } from "vitest";
import {
  isRetryableTransportCode,
  OpenAiTransportError,
  rateLimitedMessage,
  toTransportError,
  TRANSPORT_ERROR_MESSAGES,
  transportErrorMessage,
} from ".";

describe("toTransportError", () => {
  it.each([
    [
      "a host code with its detail",
      "openai_rate_limited: OpenAI rate limited",
      "openai_rate_limited",
    ],
    [
      "a host code behind Error:",
      new Error("Error:  openai_timeout: OpenAI request timed out"),
      "openai_timeout",
    ],
    [
      "the key-store code",
      "secret_not_configured: API key not configured",
      "secret_not_configured",
    ],
    [
      "a code with blanks before the colon",
      " openai_server_error : OpenAI server error",
      "openai_server_error",
    ],
    // A code the table lacks falls through to the words of the text.
    [
      "an unknown code whose detail names a timeout",
      "http_client_error: connect timed out",
      "openai_timeout",
    ],
    [
      "an unknown code with nothing recognisable",
      "http_client_error: Failed to create HTTP client",
      "openai_request_failed",
    ],
    [
      "a leading code matched exactly, not by case",
      "OPENAI_SERVER_ERROR: busy",
      "openai_request_failed",
    ],
    ["the words of a missing key", "API key not configured", "secret_not_configured"],
    ["an abort", new DOMException("The operation was aborted.", "AbortError"), "cancelled"],
    ["a cancellation", "request CANCELLED by page", "cancelled"],
    ["a bare status 429", "upstream answered 429", "openai_rate_limited"],
    ["rate limit with a hyphen", "Rate-Limit reached", "openai_rate_limited"],
    ["rate limit in one word", "ratelimit", "openai_rate_limited"],
    ["status 401", "HTTP 401", "openai_auth_error"],
    ["status 403", "HTTP 403", "openai_auth_error"],
    ["the word auth", "Authorization refused", "openai_auth_error"],
    ["Error: and timed out", "Error: timed out", "openai_timeout"],
    ["a timeout", "socket Timeout", "openai_timeout"],
    ["a refused connection", "connection refused", "openai_network_error"],
    ["a network failure", "Network unreachable", "openai_network_error"],
    ["something else", "boom", "openai_request_failed"],
    ["a value that is not an error", 42, "openai_request_failed"],
  ])("classifies %s", (_case, error, code) => {
    const classified = toTransportError(error);
    expect(classified).toBeInstanceOf(OpenAiTransportError);
    expect(classified).toMatchObject({
      name: "OpenAiTransportError",
      code,
      message: TRANSPORT_ERROR_MESSAGES[code as keyof typeof TRANSPORT_ERROR_MESSAGES],
    });
  });

  it.each([
    ["1500 ms as 2 seconds", 1500, "2秒ほど"],
    ["90 s in seconds", 90000, "90秒ほど"],
    ["150 s in minutes", 150000, "3分ほど"],
  ])("keeps the wait a host rate limit names and tells it: %s", (_case, ms, said) => {
    const error = toTransportError(
      `openai_rate_limited: OpenAI rate limited (retry after ${ms} ms)`,
    );
    expect(error).toMatchObject({ code: "openai_rate_limited", retryAfterMs: ms });
    expect(error.message).toBe(rateLimitedMessage(ms));
    expect(error.message).toContain(said);
  });

  it("keeps an OpenAiTransportError as it is", () => {
    const error = new OpenAiTransportError("invalid_json");
    expect(toTransportError(error)).toBe(error);
  });

  it("takes an unknown code as a failed request", () => {
    expect(new OpenAiTransportError("provider_unavailable")).toMatchObject({
      code: "openai_request_failed",
      message: "OpenAIリクエストに失敗しました。",
    });
    expect(transportErrorMessage("no_such_code")).toBe("OpenAIリクエストに失敗しました。");
  });

  it("retries only rate limits and network failures", () => {
    const retryable = Object.keys(TRANSPORT_ERROR_MESSAGES).filter(isRetryableTransportCode);
    expect(retryable).toEqual(["openai_rate_limited", "openai_network_error"]);
  });
});
