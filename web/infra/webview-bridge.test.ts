import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { hostPerFile } from "../test-support/host";
import { rejection } from "../test-support/rejection";
import { invoke } from "./bridge";

const host = hostPerFile();

// WebView2's side of the bridge, with a real wrenmoor-serve behind it: each posted call goes to
// the host, and the host's answer comes back as a message event carrying the call's id. While
// `holding`, answers wait in `held` until the test delivers them, in any order it likes.
class StandInWebView {
  readonly listeners: ((event: { data: unknown }) => void)[] = [];
  readonly posted: unknown[] = [];
  held: Promise<string>[] = [];
  holding = false;

  postMessage(message: unknown): void {
    this.posted.push(message);
    const answer = this.answerFromHost(message as string);
    if (this.holding) this.held.push(answer);
    else void answer.then((data) => this.deliver(data));
  }

  addEventListener(type: string, listener: (event: { data: unknown }) => void): void {
    expect(type).toBe("message");
    this.listeners.push(listener);
  }

  deliver(data: unknown): void {
    for (const listener of this.listeners) listener({ data });
  }

  private async answerFromHost(message: string): Promise<string> {
    const { id, command, args } = JSON.parse(message) as {
      id: number;
      command: string;
      args: Record<string, unknown>;
    };
    try {
      return JSON.stringify({ id, ok: true, value: await host().invoke(command, args) });
    } catch (error) {
      return JSON.stringify({ id, ok: false, error });
    }
  }
}

const webview = new StandInWebView();
let db: string;

beforeAll(async () => {
  (globalThis as { chrome?: unknown }).chrome = { webview };
  db = await invoke<string>("sql_load", { db: "sqlite:company.db" });
});

afterAll(() => {
  delete (globalThis as { chrome?: unknown }).chrome;
});

/** Calls `run` with answers held back, and returns the answers posted meanwhile. */
async function holdingAnswers<T>(run: () => T): Promise<{ result: T; answers: string[] }> {
  webview.holding = true;
  try {
    const result = run();
    const answers = await Promise.all(webview.held);
    return { result, answers };
  } finally {
    webview.holding = false;
    webview.held = [];
  }
}

describe("the WebView2 bridge", () => {
  it("posts each call as JSON text with an increasing id and resolves the host's answer", async () => {
    const first = webview.posted.length;
    expect(await invoke("sql_select", { db, query: "SELECT 1 + 1 AS two", values: [] })).toEqual([
      { two: 2 },
    ]);
    expect(await invoke("sql_execute", { db, query: "CREATE TABLE t (x)", values: [] })).toEqual([
      0, 0,
    ]);
    const calls = webview.posted.slice(first).map((message) => {
      expect(typeof message).toBe("string");
      return JSON.parse(message as string) as { id: number; command: string };
    });
    expect(calls.map((call) => call.command)).toEqual(["sql_select", "sql_execute"]);
    expect(Number.isSafeInteger(calls[0].id)).toBe(true);
    expect(calls[1].id).toBeGreaterThan(calls[0].id);
  });

  it("rejects with the host's refusal as a plain string", async () => {
    const error = await rejection(invoke("sql_select", { db, query: "NOPE" }));
    expect(typeof error).toBe("string");
    expect(error).toMatch(/syntax error/);
  });

  it("gives concurrent calls their own answers when the host answers in reverse order", async () => {
    const { result, answers } = await holdingAnswers(() =>
      [1, 2, 3].map((n) => invoke("sql_select", { db, query: `SELECT ${n} AS n`, values: [] })),
    );
    for (const answer of answers.reverse()) webview.deliver(answer);
    expect(await Promise.all(result)).toEqual([[{ n: 1 }], [{ n: 2 }], [{ n: 3 }]]);
    expect(webview.listeners).toHaveLength(1);
  });

  it("ignores messages that answer no call of this page", async () => {
    const { result, answers } = await holdingAnswers(() =>
      invoke("sql_select", { db, query: "SELECT 'mine' AS v", values: [] }),
    );
    const { id } = JSON.parse(answers[0]) as { id: number };
    for (const stray of [
      "not JSON",
      JSON.stringify({ id: id + 1000, ok: true, value: "someone else's" }),
      JSON.stringify({
        ok: false,
        error: "invalid message: expected {command: string, args: object}",
      }),
      JSON.stringify(null),
      { id, ok: true, value: "an object, not JSON text" },
    ]) {
      webview.deliver(stray);
    }
    webview.deliver(answers[0]);
    expect(await result).toEqual([{ v: "mine" }]);
    // An answer delivered twice settles nothing the second time.
    webview.deliver(answers[0]);
  });
});
