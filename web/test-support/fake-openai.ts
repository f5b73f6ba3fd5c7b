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
  /** Every header as received, names in lower case. */
  headers: Record<string, string | string[] | undefined>;
  method: string;
  path: string;
}

/** A chat completion: its content, model and usage, and why it stopped. */
export interface ReplyAnswer {
  kind: "reply";
  content: string | null;
  model?: string;
  usage?: Record<string, unknown> | null;
  finishReason?: string;
  refusal?: string | null;
}

/** How the fake answers one request. */
export type FakeAnswer =
  | ReplyAnswer
  | {
      kind: "status";
      status: number;
      /** The error object's `type` and `code`, as the service sends them. */
      error?: { type: string; code: string | null };
      headers?: Record<string, string>;
    }
  | { kind: "raw"; status: number; body: string; contentType?: string; location?: string }
  /** Sends the start of a reply without a length, then closes the connection. */
  | { kind: "cut" }
  | { kind: "hang" }
  | { kind: "drop" }
  | { kind: "after"; ms: number; answer: FakeAnswer }
  | { kind: "held"; until: Promise<unknown>; answer: FakeAnswer };

/** An answer, or a rule that picks one from the request (for example by the agent's prompt). */
export type FakeResponder = FakeAnswer | ((call: FakeCall) => FakeAnswer);

type Usage = Record<string, unknown> | null;

const replyText = (content: unknown) =>
  typeof content === "string" ? content : JSON.stringify(content);

/** A usage block as the service sends it, with its details. */
const usageOf = (prompt: number, completion: number): Usage => ({
  prompt_tokens: prompt,
  completion_tokens: completion,
  total_tokens: prompt + completion,
  prompt_tokens_details: { cached_tokens: 0, audio_tokens: 0 },
  completion_tokens_details: {
    reasoning_tokens: 0,
    audio_tokens: 0,
    accepted_prediction_tokens: 0,
    rejected_prediction_tokens: 0,
  },
});

/** 200 with the content text (an object or array as its JSON text) and the usage block. */
const completion = (
  content: unknown,
  model = "gpt-4o-mini-fake",
  usage: Usage = usageOf(11, 7),
): ReplyAnswer => ({ kind: "reply", content: replyText(content), model, usage });

export const answers = {
  /** 200 with the content text; an object or array is sent as its JSON text. */
  reply: (content: unknown, model?: string): FakeAnswer => completion(content, model),
  /** A reply reporting these token counts (its total their sum). */
  usedTokens: (prompt: number, completionTokens: number, content: unknown = { draft: "下書き" }) =>
    completion(content, undefined, usageOf(prompt, completionTokens)),
  /** A reply without the `usage` key. */
  noUsage: (content: unknown): FakeAnswer => completion(content, undefined, null),
  /** A reply that stopped for `finishReason` ("length", "content_filter") after `content`. */
  stopped: (finishReason: string, content: unknown = null): FakeAnswer => ({
    ...completion(""),
    content: content === null ? null : replyText(content),
    finishReason,
  }),
  /** The model declined: content null, its words in `refusal`. */
  refusal: (words: string): FakeAnswer => ({ ...completion(""), content: null, refusal: words }),
  status: (status: number): FakeAnswer => ({ kind: "status", status }),
  /** 429 for requests sent too fast, with headers such as Retry-After as the service sends them. */
  rateLimited: (headers?: Record<string, string>): FakeAnswer => ({
    kind: "status",
    status: 429,
    error: { type: "requests", code: "rate_limit_exceeded" },
    headers,
  }),
  /** 429 for an account without quota or credit: no Retry-After, and waiting mends nothing. */
  noQuota: (): FakeAnswer => ({
    kind: "status",
    status: 429,
    error: { type: "insufficient_quota", code: "insufficient_quota" },
  }),
  serverError: (status = 503): FakeAnswer => ({ kind: "status", status }),
  /** A 200 whose body is not JSON at all (the host answers openai_invalid_response). */
  malformedBody: (): FakeAnswer => ({ kind: "raw", status: 200, body: "{not json" }),
  /** A 200 whose body is `bytes` long (the host refuses one over its cap). */
  oversized: (bytes: number): FakeAnswer => answers.reply({ draft: "x".repeat(bytes) }),
  /** A reply whose content is not JSON (the executor answers invalid_json). */
  malformedJson: (): FakeAnswer => answers.reply('下書きです: {"draft": "x"}'),
  /** A reply wrapped in one Markdown code fence, as local servers often send it. */
  fenced: (content: unknown): FakeAnswer =>
    answers.reply("```json\n" + replyText(content) + "\n```"),
  /** The connection closes partway through a reply sent without a length. */
  cutMidBody: (): FakeAnswer => ({ kind: "cut" }),
  /** A reply whose content is JSON but not an object (the executor answers invalid_output). */
  nonObjectJson: (): FakeAnswer => answers.reply("[1, 2, 3]"),
  /** The model list of `/v1/models`, as local servers answer it. */
  models: (...ids: string[]): FakeAnswer => ({
    kind: "raw",
    status: 200,
    body: JSON.stringify({ object: "list", data: ids.map((id) => ({ id, object: "model" })) }),
  }),
  /** A web page, as a port that belongs to something other than an AI server answers. */
  html: (status = 200): FakeAnswer => ({
    kind: "raw",
    status,
    body: "<!doctype html><html><body><h1>Welcome</h1></body></html>",
    contentType: "text/html",
  }),
  /** A redirect to `location`. */
  redirect: (location: string): FakeAnswer => ({
    kind: "raw",
    status: 302,
    body: "",
    contentType: "text/plain",
    location,
  }),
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
      headers: { ...request.headers },
      method: request.method ?? "",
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
    case "cut": {
      // Written on the socket itself: Node would otherwise add chunks, which end explicitly.
      const body = JSON.stringify(replyBody(completion({ draft: "途中まで" }))).slice(0, 60);
      response.socket?.end(
        `HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n\r\n${body}`,
      );
      return;
    }
    case "status": {
      const error = answer.error ?? { type: "server_error", code: null };
      response.writeHead(answer.status, {
        "Content-Type": "application/json",
        ...answer.headers,
      });
      response.end(
        JSON.stringify({
          error: { message: `fake status ${answer.status}`, param: null, ...error },
        }),
      );
      return;
    }
    case "raw":
      response.writeHead(answer.status, {
        "Content-Type": answer.contentType ?? "application/json",
        ...(answer.location ? { Location: answer.location } : {}),
      });
      response.end(answer.body);
      return;
    case "reply":
      response.writeHead(200, { "Content-Type": "application/json" });
      response.end(JSON.stringify(replyBody(answer)));
  }
}

/** A chat-completion object as the service sends it. */
function replyBody(answer: ReplyAnswer): Record<string, unknown> {
  const reply: Record<string, unknown> = {
    id: "chatcmpl-fake",
    object: "chat.completion",
    created: 1741570283,
    model: answer.model,
    choices: [
      {
        index: 0,
        message: {
          role: "assistant",
          content: answer.content,
          refusal: answer.refusal ?? null,
          annotations: [],
        },
        logprobs: null,
        finish_reason: answer.finishReason ?? "stop",
      },
    ],
    service_tier: "default",
    system_fingerprint: "fp_fake",
  };
  if (answer.usage !== null) reply.usage = answer.usage;
  return reply;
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
