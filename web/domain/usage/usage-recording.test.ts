// What the provider reports per reply, recorded by the engine and estimated under the owner's
// prices: the real host's proxy in front of a fake provider, the real executor and engine.
import { beforeAll, beforeEach, describe, expect, it } from "vitest";
import { createServiceRegistry, type ServiceRegistry } from "../../infra/composition-root";
import { createOpenAiTransport } from "../../infra/openai-transport";
import { answers, fakeOpenAiPerFile } from "../../test-support/fake-openai";
import { hostPerFile } from "../../test-support/host";
import { foundCompany } from "../../test-support/company-fixture";
import {
  activeWorkflow,
  chainDefinition,
  engineWorld,
  hireAgent,
  type EngineWorld,
} from "../../test-support/engine-fixture";
import { OpenAiAgentExecutor } from "../ai";
import type { TaskEngine } from "../engine";
import type { UsageService } from ".";

const fake = fakeOpenAiPerFile();
const host = hostPerFile(() => ({ openaiBaseUrl: fake().baseUrl, ownSecretService: true }));

let services: ServiceRegistry;
let world: EngineWorld;
let usage: UsageService;
let companyId: string;
let twoSteps: string;

function engineFor(modelId: string, timeoutMs?: number): TaskEngine {
  const executor = new OpenAiAgentExecutor({
    transport: createOpenAiTransport(host().invoke),
    modelId,
    timeoutMs: 30000,
    maxOutputTokens: 300,
  });
  return world.engine(executor, { maxAttempts: 1, timeoutMs });
}

function start(engine: TaskEngine, workflowId = twoSteps) {
  return engine.createWorkOrderAndStartRun({
    companyId,
    workflowId,
    instruction: "春の記事を書いて",
    input: { topic: "春" },
  });
}

beforeAll(async () => {
  services = createServiceRegistry(host().invoke);
  world = engineWorld(await services.openAppDatabase());
  usage = await services.getUsageService();
  await (await services.getProviderSettingsService()).setSecret("sk-wrenmoor-usage-5c1d");
  companyId = await foundCompany(world.companies);
  const writer = await hireAgent(world, companyId, "writer");
  twoSteps = await activeWorkflow(world, companyId, chainDefinition(writer, 2));
});

beforeEach(async () => {
  // Each test reads its own day's figures from a clean price list and budget.
  await usage.savePrice({
    providerId: "openai",
    modelId: "gpt-4o",
    inputUsdPerMillion: 2.5,
    outputUsdPerMillion: 10,
  });
});

describe("usage of the attempts", () => {
  it("sums to what the provider reported over several runs, per node, per run and for the day", async () => {
    const before = await usage.spendSummary();
    const engine = engineFor("gpt-4o");
    fake().queue(
      answers.usedTokens(100, 20),
      answers.usedTokens(300, 80),
      answers.usedTokens(1000, 500),
      answers.usedTokens(7, 3),
    );
    const first = await start(engine);
    const second = await start(engine);
    expect([first.status, second.status]).toEqual(["completed", "completed"]);

    const firstCost = await usage.runCost(first.workflowRunId);
    expect(firstCost.total.tokens).toEqual({
      promptTokens: 400,
      completionTokens: 100,
      totalTokens: 500,
    });
    expect(firstCost.total.costUsd).toBeCloseTo((400 * 2.5 + 100 * 10) / 1e6, 12);
    const nodes = await engine.getNodeRuns(first.workflowRunId);
    const perNode = nodes
      .filter((n) => n.nodeType === "agent")
      .map((n) => firstCost.byNodeRun.get(n.nodeRunId)?.tokens.totalTokens)
      .sort((a, b) => (a ?? 0) - (b ?? 0));
    expect(perNode).toEqual([120, 380]);

    const byRun = await usage.runCosts(companyId);
    expect(byRun.get(second.workflowRunId)?.tokens.totalTokens).toBe(1510);
    const after = await usage.spendSummary();
    expect(after.today.tokens.totalTokens - before.today.tokens.totalTokens).toBe(2010);
    expect(after.month.tokens.totalTokens - before.month.tokens.totalTokens).toBe(2010);
  });

  it("records zeros for a reply without usage, and the run goes on", async () => {
    fake().queue(answers.noUsage({ draft: "x" }), answers.reply({ draft: "y" }));
    const run = await start(engineFor("gpt-4o"));
    expect(run.status).toBe("completed");
    const cost = await usage.runCost(run.workflowRunId);
    const perNode = [...cost.byNodeRun.values()].map((c) => c.tokens.totalTokens).sort();
    expect(perNode).toEqual([0, 18]);
  });

  it("records a failed attempt's usage when the provider answered, and none when it did not", async () => {
    fake().queue(answers.usedTokens(40, 2, "not json at all"));
    const refused = await start(engineFor("gpt-4o"));
    expect(refused.failureCode).toBe("invalid_json");
    expect((await usage.runCost(refused.workflowRunId)).total.tokens.totalTokens).toBe(42);

    fake().queue(answers.status(401));
    const unanswered = await start(engineFor("gpt-4o"));
    expect(unanswered.failureCode).toBe("openai_auth_error");
    expect((await usage.runCost(unanswered.workflowRunId)).byNodeRun.size).toBe(0);
  });

  it("records a reply that came after the attempt timed out, once it comes", async () => {
    // The engine gives up at 300 ms; the host waits its least, 1000 ms, and the reply comes at 700.
    fake().queue(answers.after(700, answers.usedTokens(70, 5)));
    const late = await start(engineFor("gpt-4o", 300));
    expect(late.failureCode).toBe("execution_timeout");
    expect((await usage.runCost(late.workflowRunId)).byNodeRun.size).toBe(0);
    await expect
      .poll(async () => (await usage.runCost(late.workflowRunId)).total.tokens.totalTokens, {
        timeout: 5000,
      })
      .toBe(75);
  });

  it("counts a model without a price but gives it no figure", async () => {
    fake().queue(answers.usedTokens(10, 10), answers.usedTokens(10, 10));
    const run = await start(engineFor("my-own-model"));
    const cost = await usage.runCost(run.workflowRunId);
    expect(cost.total).toEqual({
      tokens: { promptTokens: 20, completionTokens: 20, totalTokens: 40 },
      costUsd: 0,
      unpriced: true,
    });
  });

  it("estimates with the price list as it is now", async () => {
    fake().queue(answers.usedTokens(1_000_000, 0), answers.usedTokens(0, 1_000_000));
    const run = await start(engineFor("gpt-4o"));
    expect((await usage.runCost(run.workflowRunId)).total.costUsd).toBeCloseTo(12.5);
    await usage.savePrice({
      providerId: "openai",
      modelId: "gpt-4o",
      inputUsdPerMillion: 1,
      outputUsdPerMillion: 2,
    });
    expect((await usage.runCost(run.workflowRunId)).total.costUsd).toBeCloseTo(3);
  });
});

describe("the price list", () => {
  it.each([
    ["a negative price", -1, "inputUsdPerMillion must be a number of at least 0"],
    ["not a number", Number.NaN, "inputUsdPerMillion must be a number of at least 0"],
    ["an absurd price", 10001, "inputUsdPerMillion must be at most 10000"],
  ])("refuses %s and keeps the stored one", async (_, value, message) => {
    await expect(
      usage.savePrice({
        providerId: "openai",
        modelId: "gpt-4o",
        inputUsdPerMillion: value,
        outputUsdPerMillion: 1,
      }),
    ).rejects.toThrow(message);
    const stored = (await usage.listPrices()).find((p) => p.modelId === "gpt-4o");
    expect(stored?.inputUsdPerMillion).toBe(2.5);
  });
});
