// Journeys with real AI: the host talks to a fake OpenAI server on loopback, which answers as the
// article workflow's writer and, once the draft is handed on, as its editor.
import { answers, startFakeOpenAi, type FakeOpenAi } from "../web/test-support/fake-openai";
import { sql, startServe, test as base, type ServedApp } from "./serve-fixture";

export interface AiWorld {
  app: ServedApp;
  fake: FakeOpenAi;
}

export interface ArticleAnswers {
  writer: Record<string, unknown>;
  editor: Record<string, unknown>;
}

/** A test with an `ai` fixture: the fake server and the host, readied by `prepare` first. */
export function articleAiTest(
  { writer, editor }: ArticleAnswers,
  prepare: (app: ServedApp) => Promise<void>,
) {
  return base.extend<{ ai: AiWorld }>({
    ai: async ({}, use) => {
      const fake = await startFakeOpenAi();
      fake.setDefault((call) =>
        answers.reply(
          call.body.messages?.some((m) => m.content.includes('"inputDraft"')) ? editor : writer,
        ),
      );
      const app = await startServe({ openaiBaseUrl: fake.baseUrl, ownSecretService: true });
      try {
        await prepare(app);
        await use({ app, fake });
      } finally {
        await app.stop();
        await fake.close();
      }
    },
  });
}

/** Connects the provider as the owner would: a key stored and the switch on. */
export async function connectProvider(app: ServedApp): Promise<void> {
  await app.invoke("provider_secret_set", { provider: "openai", apiKey: "sk-e2e-guided-0000" });
  await sql(
    app,
    "sql_execute",
    "UPDATE provider_settings SET enabled = 1 WHERE provider_id = 'openai'",
  );
}
