// A stand-in for the OpenAI chat-completions API on loopback, so tests drive the host's real
// proxy without reaching the internet. Start the host with `hostPerFile({ openaiBaseUrl:
// fake.baseUrl, ownSecretService: true })`, store a key with `provider_secret_set`, and tell the
// fake how to answer:
//
//   const fake = fakeOpenAiPerFile();
//   const host = hostPerFile(() => ({ openaiBaseUrl: fake().baseUrl, ownSecretService: true }));
//   fake().queue(answers.rateLimited(), answers.reply({ draft: "本文" }));
//   ... // the first call gets 429, the second the reply, later ones the default answer
//   expect(fake().calls).toHaveLength(2);
import { createServer, type IncomingMessage, type ServerResponse } from "node:http";
import type { AddressInfo } from "node:net";
import { afterAll, beforeAll, beforeEach } from "vitest";

/** One request as the fake received it. */
export interface FakeCall {
  /** The parsed JSON body: `model`, `messages`, `max_tokens`, `response_format`, ... */
  body: Record<string, unknown> & {
    model?: string;
    messages?: { role: string; content: string }[];
  };
  authorization: string | undefined;
  path: string;
}

/** How the fake answers one request. */
export type FakeAnswer =
  | { kind: "reply"; content: string; model?: string; usage?: Record<string, unknown> | null }
  | { kind: "status"; status: number }
  | { kind: "raw"; status: number; body: string }
  | { kind: "hang" }
  | { kind: "drop" }
  | { kind: "after"; ms: number; answer: FakeAnswer }
  | { kind: "held"; until: Promise<unknown>; answer: FakeAnswer };

/** An answer, or a rule that picks one from the request (for example by the agent's prompt). */
export type FakeResponder = FakeAnswer | ((call: FakeCall) => FakeAnswer);

type Usage = Record<string, unknown> | null;

/** 200 with the content text (an object or array as its JSON text) and the usage block. */
function replyOf(content: unknown, model: string, usage: Usage): FakeAnswer {
  const text = typeof content === "string" ? content : JSON.stringify(content);
  return { kind: "reply", content: text, model, usage };
}

export const answers = {
  /** 200 with the content text; an object or array is sent as its JSON text. */
  reply: (content: unknown, model = "gpt-4o-mini-fake"): FakeAnswer =>
    replyOf(content, model, { prompt_tokens: 11, completion_tokens: 7, total_tokens: 18 }),
  /** A reply reporting these token counts (its total their sum). */
  usedTokens: (prompt: number, completion: number, content: unknown = { draft: "下書き" }) =>
    replyOf(content, "gpt-4o-mini-fake", {
      prompt_tokens: prompt,
      completion_tokens: completion,
      total_tokens: prompt + completion,
    }),
  /** A reply without the `usage` key. */
  noUsage: (content: unknown): FakeAnswer => replyOf(content, "gpt-4o-mini-fake", null),
  status: (status: number): FakeAnswer => ({ kind: "status", status }),
  rateLimited: (): FakeAnswer => ({ kind: "status", status: 429 }),
  serverError: (status = 503): FakeAnswer => ({ kind: "status", status }),
  /** A 200 whose body is not JSON at all (the host answers openai_invalid_response). */
  malformedBody: (): FakeAnswer => ({ kind: "raw", status: 200, body: "{not json" }),
  /** A reply whose content is not JSON (the executor answers invalid_json). */
  malformedJson: (): FakeAnswer => answers.reply('```json\n{"draft": "x"}\n```'),
  /** A reply whose content is JSON but not an object (the executor answers invalid_output). */
  nonObjectJson: (): FakeAnswer => answers.reply("[1, 2, 3]"),
  /** Never answers; the host's time limit ends the call. */
  hang: (): FakeAnswer => ({ kind: "hang" }),
  /** Closes the connection without an answer (the host answers openai_network_error). */
  dropConnection: (): FakeAnswer => ({ kind: "drop" }),
  /** The answer, given only after `ms` milliseconds. */
  after: (ms: number, answer: FakeAnswer): FakeAnswer => ({ kind: "after", ms, answer }),
  /** The answer once `ready` settles, as a provider the test holds back would give it. */
  heldUntil: (ready: Promise<unknown>, answer: FakeAnswer): FakeAnswer => ({
    kind: "held",
    until: ready,
    answer,
  }),
};

export interface FakeOpenAi {
  /** Give this to the host as `--openai-base-url`. */
  baseUrl: string;
  /** Every request received, in order. */
  calls: FakeCall[];
  /** Answers for the next requests, one each, before the default takes over. */
  queue(...next: FakeResponder[]): void;
  /** The answer for requests the queue does not cover (at first a reply of `{"ok":true}`). */
  setDefault(responder: FakeResponder): void;
  /** Forgets the calls, the queue and the default. */
  reset(): void;
  close(): Promise<void>;
}

const defaultResponder: FakeResponder = answers.reply({ ok: true });

export async function startFakeOpenAi(): Promise<FakeOpenAi> {
  const calls: FakeCall[] = [];
  let queued: FakeResponder[] = [];
  let fallback: FakeResponder = defaultResponder;

  const server = createServer(async (request, response) => {
    const text = await readBody(request);
    let body: FakeCall["body"] = {};
    try {
      body = JSON.parse(text) as FakeCall["body"];
    } catch {
      // Recorded as empty: the host always sends JSON, so a test would notice the gap.
    }
    const call: FakeCall = {
      body,
      authorization: request.headers.authorization,
      path: request.url ?? "",
    };
    calls.push(call);
    const responder = queued.shift() ?? fallback;
    respond(response, typeof responder === "function" ? responder(call) : responder);
  });
  await new Promise<void>((ready) => server.listen(0, "127.0.0.1", ready));
  const { port } = server.address() as AddressInfo;

  return {
    baseUrl: `http://127.0.0.1:${port}`,
    calls,
    queue: (...next) => queued.push(...next),
    setDefault: (responder) => (fallback = responder),
    reset: () => {
      calls.length = 0;
      queued = [];
      fallback = defaultResponder;
    },
    close: () =>
      new Promise<void>((closed) => {
        server.closeAllConnections();
        server.close(() => closed());
      }),
  };
}

function respond(response: ServerResponse, answer: FakeAnswer): void {
  switch (answer.kind) {
    case "hang":
      return;
    case "after":
      setTimeout(() => respond(response, answer.answer), answer.ms);
      return;
    case "drop":
      response.socket?.destroy();
      return;
    case "held":
      void answer.until.then(() => {
        if (!response.destroyed) respond(response, answer.answer);
      });
      return;
    case "status":
      response.writeHead(answer.status, { "Content-Type": "application/json" });
      response.end(JSON.stringify({ error: { message: `fake status ${answer.status}` } }));
      return;
    case "raw":
      response.writeHead(answer.status, { "Content-Type": "application/json" });
      response.end(answer.body);
      return;
    case "reply": {
      const reply: Record<string, unknown> = {
        id: "chatcmpl-fake",
        object: "chat.completion",
        model: answer.model,
        choices: [
          {
            index: 0,
            message: { role: "assistant", content: answer.content },
            finish_reason: "stop",
          },
        ],
      };
      if (answer.usage !== null) reply.usage = answer.usage;
      response.writeHead(200, { "Content-Type": "application/json" });
      response.end(JSON.stringify(reply));
    }
  }
}

function readBody(request: IncomingMessage): Promise<string> {
  return new Promise((done, fail) => {
    let text = "";
    request.setEncoding("utf8");
    request.on("data", (chunk: string) => (text += chunk));
    request.on("end", () => done(text));
    request.on("error", fail);
  });
}

/**
 * One fake for the enclosing test file (or describe block), reset before each test. Declare it
 * before `hostPerFile` and hand the host its address through an options function, which is read
 * once the fake is listening.
 */
export function fakeOpenAiPerFile(): () => FakeOpenAi {
  let fake: FakeOpenAi | undefined;
  beforeAll(async () => {
    fake = await startFakeOpenAi();
  });
  beforeEach(() => fake?.reset());
  afterAll(async () => {
    await fake?.close();
  });
  return () => {
    if (!fake) throw new Error("the fake OpenAI server is not running");
    return fake;
  };
}
