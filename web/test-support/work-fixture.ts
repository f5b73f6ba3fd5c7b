// A company with the article workflow (writer, owner approval, editor) over a host that sends its
// AI calls to a fake OpenAI server, for the work, run and approval pages.
import { beforeEach, vi } from "vitest";
import { ensureArticlePipeline } from "../domain/ai";
import type { WorkflowRun } from "../domain/engine";
import { articlePipelineServices, type ServiceRegistry } from "../infra/composition-root";
import { answers, fakeOpenAiPerFile, type FakeOpenAi, type FakeResponder } from "./fake-openai";
import { servicesPerFile } from "./render";

/** The writer answers a draft, the editor (whose input holds `inputDraft`) the finished article. */
export const articleResponder: FakeResponder = (call) =>
  call.body.messages?.some((m) => m.content.includes("inputDraft"))
    ? answers.reply({ article: "仕上げた記事の本文", title: "朝のルーティン" })
    : answers.reply({ draft: "朝のルーティンの下書き本文", headline: "朝のルーティン" });

export interface WorkWorld {
  fake(): FakeOpenAi;
  services(): ServiceRegistry;
}

/** One fake OpenAI and one host (with its own key store) for the enclosing file. */
export function workWorldPerFile(): WorkWorld {
  const fake = fakeOpenAiPerFile();
  const services = servicesPerFile(() => ({
    openaiBaseUrl: fake().baseUrl,
    ownSecretService: true,
  }));
  return { fake, services: () => services() };
}

/** A work world whose fake OpenAI answers the article workflow unless a test queues otherwise. */
export function articleWorldPerFile(): WorkWorld {
  const world = workWorldPerFile();
  beforeEach(() => {
    world.fake().setDefault(articleResponder);
  });
  return world;
}

/** Stores a key and switches OpenAI on (or off), then rebuilds the engine as the page does. */
export async function connectAi(registry: ServiceRegistry, enabled = true): Promise<void> {
  const settings = await registry.getProviderSettingsService();
  await settings.setSecret("sk-test-0123456789abcd");
  await settings.saveOpenAiSettings({ enabled });
  await registry.resetTaskEngine();
}

export interface ArticleCompany {
  companyId: string;
  workflowId: string;
}

/** The company (created once per database) and its article workflow. */
export async function articleCompany(registry: ServiceRegistry): Promise<ArticleCompany> {
  const companies = await registry.getCompanyService();
  const company =
    (await companies.getCompany()) ??
    (await companies.createCompany({ name: "青葉商店", ownerDisplayName: "青葉" }));
  const pipeline = await ensureArticlePipeline(
    company.companyId,
    await articlePipelineServices(registry),
  );
  return { companyId: company.companyId, workflowId: pipeline.workflowId };
}

/** Starts an article run through the registry's engine; it stops at the owner's approval. */
export async function runToApproval(
  registry: ServiceRegistry,
  world: ArticleCompany,
): Promise<WorkflowRun> {
  const engine = await registry.getTaskEngine();
  return engine.createWorkOrderAndStartRun({
    companyId: world.companyId,
    workflowId: world.workflowId,
    instruction: "朝のルーティンの記事を書いて",
    input: { topic: "朝のルーティン" },
  });
}

/** A run left `queued` with its start node ready, as a page closed right after the start leaves it. */
export async function queuedRun(
  registry: ServiceRegistry,
  world: ArticleCompany,
): Promise<WorkflowRun> {
  const engine = await registry.getTaskEngine();
  const hold = vi.spyOn(engine, "processRun").mockResolvedValueOnce(null);
  try {
    return await runToApproval(registry, world);
  } finally {
    hold.mockRestore();
  }
}
