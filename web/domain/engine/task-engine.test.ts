// The task engine against the real host: run start, processing, approvals, cancellation,
// resumption and retries, with a scripted executor standing in for the AI.
import { beforeAll, describe, expect, it, vi } from "vitest";
import { connectAppDatabase } from "../../infra/app-database";
import { hostPerFile } from "../../test-support/host";
import {
  activeWorkflow,
  articleDefinition,
  chainDefinition,
  definition,
  engineWorld,
  hireAgent,
  type EngineWorld,
  type HiredAgent,
} from "../../test-support/engine-fixture";
import { foundCompany } from "../../test-support/company-fixture";
import {
  answerAfter,
  fail,
  inTurn,
  neverAnswer,
  succeed,
  testExecutor,
  type Step,
} from "../../test-support/test-executor";
import { gatedClient } from "../../test-support/gated-client";
import { agentDefinitionHash } from "../agents";
import { SqliteWorkflowRepository, WorkflowService, type WorkflowDefinition } from "../workflows";
import type { AppSqlClient } from "../shared";
import {
  isLostRace,
  MAX_ROUNDS,
  PreflightError,
  SqliteTaskRepository,
  subscribePersistenceFailures,
  TaskEngine,
  TaskEngineError,
  type ExecutionRequest,
  type PersistenceFailure,
  type RunStatus,
  type TaskEngineOptions,
} from ".";

const host = hostPerFile();
let world: EngineWorld;
let companyId: string;
let writer: HiredAgent;
let editor: HiredAgent;
let articleFlow: string;

beforeAll(async () => {
  world = engineWorld(await connectAppDatabase(host().invoke));
  companyId = await foundCompany(world.companies);
  writer = await hireAgent(world, companyId, "writer");
  editor = await hireAgent(world, companyId, "editor");
  articleFlow = await activeWorkflow(world, companyId, articleDefinition(writer, editor));
});

function start(engine: TaskEngine, workflowId = articleFlow, extra: object = {}) {
  return engine.createWorkOrderAndStartRun({
    companyId,
    workflowId,
    instruction: "春の記事を書いて",
    input: { topic: "春" },
    ...extra,
  });
}

/** Waits for background processing to leave the run in one of these statuses. */
async function settled(engine: TaskEngine, runId: string, statuses: RunStatus[]) {
  return vi.waitFor(
    async () => {
      const run = await engine.getRun(runId);
      if (!run || !statuses.includes(run.status)) throw new Error(`run is ${run?.status}`);
      return run;
    },
    { timeout: 10_000, interval: 20 },
  );
}

async function nodeStates(engine: TaskEngine, runId: string) {
  return Object.fromEntries(
    (await engine.getNodeRuns(runId)).map((node) => [node.nodeId, node.status]),
  );
}

async function eventTypes(engine: TaskEngine, runId: string) {
  const events = await engine.getEvents(runId);
  expect(events.map((event) => event.sequence)).toEqual(events.map((_, index) => index + 1));
  return events.map((event) => event.eventType);
}

async function attempts(nodeRunId: string) {
  return world.db.select<{ attempt_number: number; status: string; error_code: string | null }>(
    "SELECT attempt_number, status, error_code FROM node_run_attempts WHERE node_run_id = $1 ORDER BY attempt_number",
    [nodeRunId],
  );
}

async function nodeRun(engine: TaskEngine, runId: string, nodeId: string) {
  const found = (await engine.getNodeRuns(runId)).find((node) => node.nodeId === nodeId);
  if (!found) throw new Error(`no node run for ${nodeId}`);
  return found;
}

async function pendingApprovalOf(engine: TaskEngine, runId: string) {
  const approval = (await engine.getPendingApprovals(companyId)).find(
    (candidate) => candidate.workflowRunId === runId,
  );
  if (!approval) throw new Error(`no pending approval for ${runId}`);
  return approval;
}

/** A workflow built for one test, in this company. */
function flow(...args: Parameters<typeof definition>) {
  return activeWorkflow(world, companyId, definition(...args));
}

describe("starting a run", () => {
  // The start gives back the run as its own writes left it; a read must find the same.
  it.each([
    ["waits for the approval", () => articleFlow, "waiting_approval"],
    ["completes", () => line(["node_agent_1", "node_agent_2"]), "completed"],
  ] as const)("a start that %s gives back the run as stored", async (_case, workflow, status) => {
    const engine = world.engine(testExecutor());
    const run = await start(engine, await workflow());
    expect(run.status).toBe(status);
    expect(run.startedAt).not.toBeNull();
    expect(run).toEqual(await engine.getRun(run.workflowRunId));
  });

  it("runs the article flow up to the approval with the events in order, all created at one time", async () => {
    const executor = testExecutor(succeed({ draft: "春の下書き" }));
    const engine = world.engine(executor);
    const run = await start(engine);

    expect(run.status).toBe("waiting_approval");
    expect(await eventTypes(engine, run.workflowRunId)).toEqual([
      "RUN_CREATED",
      "RUN_STARTED",
      "NODE_STARTED",
      "NODE_COMPLETED",
      "NODE_READY",
      "NODE_STARTED",
      "NODE_COMPLETED",
      "NODE_READY",
      "NODE_STARTED",
      "APPROVAL_REQUIRED",
    ]);
    expect(await nodeStates(engine, run.workflowRunId)).toEqual({
      node_start: "completed",
      node_writer: "completed",
      node_review: "waiting_approval",
      node_editor: "pending",
      node_end: "pending",
    });
    expect(executor.calls).toHaveLength(1);
    expect(executor.calls[0]).toMatchObject({
      agentVersionId: writer.agentVersionId,
      nodeInput: { topic: "春" },
      runContext: { workflowRunId: run.workflowRunId, attempt: 1, instruction: "春の記事を書いて" },
      timeoutMs: 30_000,
    });

    const [order] = await world.db.select<{ created_at: string; requested_by: string }>(
      "SELECT created_at, requested_by FROM work_orders WHERE workflow_run_id = $1",
      [run.workflowRunId],
    );
    const nodeTimes = (await engine.getNodeRuns(run.workflowRunId)).map((node) => node.createdAt);
    const [created] = await engine.getEvents(run.workflowRunId);
    expect(
      new Set([
        order.created_at,
        run.executionSnapshot.capturedAt,
        created.createdAt,
        ...nodeTimes,
      ]),
    ).toEqual(new Set([run.createdAt]));
    expect(order.requested_by).toBe("owner");
    expect(created.metadata).toEqual({ workOrderId: run.workOrderId, workflowId: articleFlow });
    expect(run.executionSnapshot.agentPins.map((pin) => [pin.nodeId, pin.agentVersionId])).toEqual([
      ["node_writer", writer.agentVersionId],
      ["node_editor", editor.agentVersionId],
    ]);
    const approval = await pendingApprovalOf(engine, run.workflowRunId);
    expect(approval).toMatchObject({ title: "下書きの確認", payload: "春の下書き", comment: null });
  });

  it("a repeated key returns the first run unchanged and writes no second work order", async () => {
    const engine = world.engine(testExecutor());
    const key = `key-${Date.now()}`;
    const first = await start(engine, articleFlow, { idempotencyKey: ` ${key}\u3000` });
    const again = await start(engine, articleFlow, {
      idempotencyKey: key,
      instruction: "別の依頼",
      input: { topic: 5 },
    });
    expect(again).toEqual(first);
    expect(first.idempotencyKey).toBe(key);
    const [{ n }] = await world.db.select<{ n: number }>(
      "SELECT COUNT(*) AS n FROM work_orders WHERE workflow_run_id = $1",
      [first.workflowRunId],
    );
    expect(n).toBe(1);
  });

  it("a caller's rows are stored in the run's own batch: a refused row leaves no run and no call", async () => {
    const executor = testExecutor();
    const engine = world.engine(executor);
    const key = `key-${crypto.randomUUID()}`;
    // A no-op update of the company, refused for a company that does not exist.
    const touchCompany = (id: string) => (tx: AppSqlClient) =>
      tx.executeChecked("UPDATE companies SET name = name WHERE company_id = $1", [id], 1);
    const request = {
      companyId,
      workflowId: articleFlow,
      instruction: "春の記事を書いて",
      input: { topic: "春" },
      idempotencyKey: key,
    };
    await expect(
      engine.createWorkOrderAndStartRun(request, touchCompany("cmp_missing")),
    ).rejects.toThrow(/rows_affected mismatch/);
    const stored = () =>
      world.db.select("SELECT 1 FROM workflow_runs WHERE idempotency_key = $1", [key]);
    expect(await stored()).toEqual([]);
    expect(executor.calls).toHaveLength(0);

    const seen: string[] = [];
    const run = await engine.createWorkOrderAndStartRun(request, (tx, created) => {
      seen.push(created.workflowRunId);
      return touchCompany(companyId)(tx);
    });
    expect(seen).toEqual([run.workflowRunId]);
    expect(await stored()).toHaveLength(1);
  });

  it("two starts racing on one key both return the winner's run, processed once", async () => {
    const executor = testExecutor();
    const engine = world.engine(executor);
    const key = `race-${Date.now()}`;
    const [a, b] = await Promise.all([
      start(engine, articleFlow, { idempotencyKey: key }),
      start(world.engine(executor), articleFlow, { idempotencyKey: key }),
    ]);
    expect(a.workflowRunId).toBe(b.workflowRunId);
    expect(executor.calls).toHaveLength(1);
    expect(await eventTypes(engine, a.workflowRunId)).toHaveLength(10);
  });

  it("a blank key gets a fresh UUID and a blank requester is the owner", async () => {
    const engine = world.engine(testExecutor());
    const run = await start(engine, articleFlow, { idempotencyKey: " \u3000", requestedBy: "  " });
    expect(run.idempotencyKey).toMatch(
      /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/,
    );
    expect(run.requestedBy).toBe("owner");
  });

  it("marks the start node ready even when it is not the first node", async () => {
    const workflowId = await flow(
      [
        { nodeId: "node_end", type: "end" },
        { nodeId: "node_start", type: "start" },
      ],
      [["node_start", "node_end"]],
    );
    const run = await start(world.engine(testExecutor()), workflowId);
    expect(run.status).toBe("completed");
    expect(run.output).toEqual({});
  });

  describe("preflight refusals write nothing", () => {
    it.each<[string, () => Promise<object>, string, string | RegExp]>([
      [
        "unknown company",
        async () => ({ companyId: "cmp_missing" }),
        "company_not_found",
        "Company not found",
      ],
      [
        "unknown workflow",
        async () => ({ workflowId: "wf_missing" }),
        "workflow_not_found",
        "Workflow not found",
      ],
      [
        "workflow of another company",
        async () => {
          const other = await foundCompany(world.companies);
          const agent = await hireAgent(world, other, "writer");
          return { workflowId: await activeWorkflow(world, other, chainDefinition(agent, 1)) };
        },
        "workflow_not_found",
        "Workflow not found",
      ],
      [
        "draft workflow",
        async () => {
          const detail = await world.workflows.createDraft({ companyId, name: "下書き" });
          return { workflowId: detail.workflow.workflowId };
        },
        "workflow_not_active",
        "Workflow lifecycle must be active",
      ],
      [
        "paused agent",
        async () => {
          const agent = await hireAgent(world, companyId, "paused_writer");
          const workflowId = await activeWorkflow(world, companyId, chainDefinition(agent, 1));
          await world.agents.pause(agent.agentId);
          return { workflowId };
        },
        "preview_not_ready",
        "Workflow preview is BLOCKED, expected READY",
      ],
      [
        "superseded agent version",
        async () => {
          const agent = await hireAgent(world, companyId, "old_writer");
          const workflowId = await activeWorkflow(world, companyId, chainDefinition(agent, 1));
          const next = await world.agents.cloneActiveForEdit(agent.agentId);
          await world.agents.activate(agent.agentId, next.agentVersionId);
          return { workflowId };
        },
        "preview_not_ready",
        "Workflow preview is NEEDS_REVIEW, expected READY",
      ],
      [
        "an edge with a condition, even one that always holds",
        async () => ({
          workflowId: await flow(
            [
              { nodeId: "node_start", type: "start" },
              { nodeId: "node_end", type: "end" },
            ],
            [["node_start", "node_end"]],
            {
              edges: [
                {
                  edgeId: "e_always",
                  fromNodeId: "node_start",
                  toNodeId: "node_end",
                  mapping: [],
                  condition: "true",
                  label: "",
                },
              ],
            },
          ),
        }),
        "unsupported_condition",
        "Edge e_always has unsupported condition",
      ],
      [
        "input the workflow's schema refuses",
        async () => ({ input: { topic: 5 } }),
        "schema_validation_failed",
        'workflow.input: property "topic" expected type string',
      ],
      [
        "blank instruction",
        async () => ({ instruction: "\u3000 \n" }),
        "instruction_required",
        "instruction is required",
      ],
      [
        "blank instruction on a broken workflow reports the workflow",
        async () => ({ instruction: " ", workflowId: "wf_missing" }),
        "workflow_not_found",
        "Workflow not found",
      ],
    ])("%s", async (_case, prepare, code, message) => {
      const executor = testExecutor();
      const engine = world.engine(executor);
      const request = await prepare();
      const runsBefore = await world.db.select("SELECT workflow_run_id FROM workflow_runs");
      const error = await start(engine, articleFlow, request).catch((caught: unknown) => caught);
      expect(error).toBeInstanceOf(PreflightError);
      expect(error).toMatchObject({ code, message });
      expect(await world.db.select("SELECT workflow_run_id FROM workflow_runs")).toHaveLength(
        runsBefore.length,
      );
      expect(executor.calls).toHaveLength(0);
    });
  });
});

type Policy = { onNodeFailure: "stop" | "continue_with_flag"; notes: string };
const stopPolicy: Policy = { onNodeFailure: "stop", notes: "" };
const flagPolicy: Policy = { onNodeFailure: "continue_with_flag", notes: "" };

/** start, agents in a line (mapping `draft` on, or nothing where marked), end. */
function line(agentIds: string[], policy = stopPolicy, unmapped: string[] = []) {
  const ids = ["node_start", ...agentIds, "node_end"];
  return flow(
    [
      { nodeId: "node_start", type: "start" },
      ...agentIds.map((nodeId) => ({ nodeId, type: "agent" as const, agent: writer })),
      { nodeId: "node_end", type: "end" },
    ],
    ids.slice(1).map((to, index): [string, string, ...[string, string][]] => {
      const from = ids[index];
      if (unmapped.includes(from)) return [from, to];
      return [from, to, from === "node_start" ? ["topic", "topic"] : ["draft", "draft"]];
    }),
    { failurePolicy: policy },
  );
}

describe("processing", () => {
  it.each<[string, Step, TaskEngineOptions, string, string, string]>([
    [
      "an executor failure",
      fail("provider_unavailable", "No provider"),
      {},
      "provider_unavailable",
      "No provider",
      "failed",
    ],
    [
      "an agent that never answers",
      neverAnswer,
      { timeoutMs: 50 },
      "execution_timeout",
      "Execution timed out after 50ms",
      "timed_out",
    ],
    [
      "an executor that throws",
      () => {
        throw new Error("socket closed");
      },
      {},
      "executor_error",
      "socket closed",
      "failed",
    ],
    [
      "an output the pinned schema refuses",
      succeed({ title: "x" }),
      {},
      "schema_validation_failed",
      "AIの返答に、出力の形で必ず入る「draft」がありませんでした。もう一度実行すると直ることがあります。続くときは、依頼文で書いてほしい内容をはっきり伝えてください。",
      "failed",
    ],
    [
      "an output whose key has the wrong type",
      succeed({ draft: 7 }),
      {},
      "schema_validation_failed",
      "AIの返答の「draft」が、AI社員の出力の形に合っていませんでした。もう一度実行すると直ることがあります。続くときは、依頼文で書いてほしい内容をはっきり伝えてください。",
      "failed",
    ],
    [
      "an output that is not an object",
      succeed("plain text"),
      {},
      "schema_validation_failed",
      "AIの返答が、AI社員の出力の形に合っていませんでした。もう一度実行すると直ることがあります。続くときは、依頼文で書いてほしい内容をはっきり伝えてください。",
      "failed",
    ],
  ])(
    "under stop, %s fails the node, its attempt and the run",
    async (_case, step, options, code, message, attemptStatus) => {
      const engine = world.engine(testExecutor(step), options);
      const run = await start(engine, await line(["node_agent_1"]));
      expect(run).toMatchObject({ status: "failed", failureCode: code, failureMessage: message });
      const agent = await nodeRun(engine, run.workflowRunId, "node_agent_1");
      expect(agent).toMatchObject({
        status: "failed",
        input: { topic: "春" },
        output: {},
        failureCode: code,
        failureMessage: message,
        attemptCount: 1,
      });
      expect(await attempts(agent.nodeRunId)).toEqual([
        { attempt_number: 1, status: attemptStatus, error_code: code },
      ]);
      const events = await engine.getEvents(run.workflowRunId);
      expect(events.slice(-3).map((event) => [event.eventType, event.metadata])).toEqual([
        ["NODE_STARTED", { attemptId: expect.any(String), attemptNumber: 1 }],
        ["NODE_FAILED", { code, message }],
        ["RUN_FAILED", { code, message }],
      ]);
    },
  );

  it("under continue_with_flag, a failed node whose edge maps nothing lets its successor run", async () => {
    const executor = testExecutor(inTurn(fail("bad_draft", "壊れた"), succeed({ draft: "二番" })));
    const engine = world.engine(executor);
    const run = await start(
      engine,
      await line(["node_agent_1", "node_agent_2"], flagPolicy, ["node_agent_1"]),
    );
    expect(run).toMatchObject({ status: "completed", output: { draft: "二番" } });
    expect(executor.calls[1].nodeInput).toEqual({});
    expect(await nodeStates(engine, run.workflowRunId)).toMatchObject({
      node_agent_1: "failed",
      node_agent_2: "completed",
    });
  });

  it("under continue_with_flag, a failed node whose edge maps a key fails the run", async () => {
    const engine = world.engine(testExecutor(fail("bad_draft", "壊れた")));
    const run = await start(engine, await line(["node_agent_1", "node_agent_2"], flagPolicy));
    expect(run).toMatchObject({
      status: "failed",
      failureCode: "required_input_missing",
      failureMessage:
        "Successor node_agent_2 requires output from failed node node_agent_1: 壊れた",
    });
  });

  it("under continue_with_flag, a failed end node leaves the run running with nothing ready", async () => {
    const workflowId = await flow(
      [
        { nodeId: "node_start", type: "start" },
        { nodeId: "node_end", type: "end" },
      ],
      [["node_start", "node_end", ["topic", "summary"]]],
      { failurePolicy: flagPolicy, outputSchema: { type: "object", required: ["article"] } },
    );
    const engine = world.engine(testExecutor());
    const run = await start(engine, workflowId);
    expect(run.status).toBe("running");
    expect(await nodeRun(engine, run.workflowRunId, "node_end")).toMatchObject({
      status: "failed",
      failureCode: "schema_validation_failed",
      failureMessage: 'workflow.output: missing required property "article"',
    });
  });

  // The outcome is written over any status but cancelled; the next node is never promoted.
  it.each(["failed", "interrupted"] as const)(
    "a run moved to %s while its agent executes keeps the agent's outcome and goes no further",
    async (status) => {
      const executor = testExecutor(async (request) => {
        await world.store.updateRunWithEventsAtomic({
          run: { runId: request.runContext.workflowRunId, expectedStatuses: ["running"], status },
          events: [],
        });
        return { ok: true, output: { draft: "d" } };
      });
      const run = await start(world.engine(executor), await line(["node_agent_1"]));
      expect(run.status).toBe(status);
      expect(await nodeStates(world.engine(executor), run.workflowRunId)).toEqual({
        node_start: "completed",
        node_agent_1: "completed",
        node_end: "pending",
      });
      expect((await eventTypes(world.engine(executor), run.workflowRunId)).at(-1)).toBe(
        "NODE_COMPLETED",
      );
    },
  );

  it("leaves a run waiting for approval alone", async () => {
    const engine = world.engine(testExecutor());
    const run = await start(engine);
    const before = await engine.getEvents(run.workflowRunId);
    await engine.processRun(run.workflowRunId);
    expect(await engine.getEvents(run.workflowRunId)).toEqual(before);
  });

  it("two processRun calls at once for one run make one executor call", async () => {
    const workflowId = await line(["node_agent_1"]);
    const run = await start(world.engine(testExecutor(fail("x", "x"))), workflowId);
    const executor = testExecutor(answerAfter(20));
    const engine = world.engine(executor);
    await engine.retryNode(run.workflowRunId, "node_agent_1");
    await Promise.all([engine.processRun(run.workflowRunId), engine.processRun(run.workflowRunId)]);
    await settled(engine, run.workflowRunId, ["completed"]);
    expect(executor.calls).toHaveLength(1);
  });

  // No round follows the last one to call an agent its batch would have claimed.
  it("stops after its last round with the next node ready, not claimed, and goes on when continued", async () => {
    const agentIds = Array.from(
      { length: MAX_ROUNDS + 5 },
      (_, index) => `node_agent_${index + 1}`,
    );
    const executor = testExecutor(succeed({ draft: "d" }));
    const engine = world.engine(executor);
    const run = await start(engine, await line(agentIds));
    expect(run.status).toBe("running");
    const left = (await engine.getNodeRuns(run.workflowRunId)).filter(
      (node) => node.status !== "completed" && node.status !== "pending",
    );
    expect(left.map((node) => [node.nodeId, node.status])).toEqual([
      [`node_agent_${executor.calls.length + 1}`, "ready"],
    ]);
    expect((await engine.continueProcessing(run.workflowRunId)).status).toBe("completed");
    expect(executor.calls).toHaveLength(agentIds.length);
  }, 120_000);

  it("cancelling while the agent executes fires its signal and writes no completion", async () => {
    const executor = testExecutor(answerAfter(10_000));
    const engine = world.engine(executor);
    const started = start(engine, await line(["node_agent_1"]));
    await vi.waitFor(() => expect(executor.calls).toHaveLength(1));
    const runId = executor.calls[0].runContext.workflowRunId;
    expect((await engine.cancel(runId)).status).toBe("cancelled");
    expect(executor.calls[0].signal.aborted).toBe(true);
    expect((await started).status).toBe("cancelled");
    const agent = await nodeRun(engine, runId, "node_agent_1");
    expect(agent.status).toBe("cancelled");
    expect(await attempts(agent.nodeRunId)).toEqual([
      { attempt_number: 1, status: "cancelled", error_code: null },
    ]);
    expect((await eventTypes(engine, runId)).slice(-2)).toEqual(["NODE_STARTED", "RUN_CANCELLED"]);
  });

  it("startup recovery interrupts the running run only; both go on afterwards", async () => {
    const stuck = testExecutor(neverAnswer);
    const hanging = world.engine(stuck, { timeoutMs: 3_000 });
    const waiting = await start(world.engine(testExecutor()));
    // Left hanging on purpose; its late answer loses against the resumed attempt.
    start(hanging, await line(["node_agent_1"])).catch(() => undefined);
    await vi.waitFor(() => expect(stuck.calls).toHaveLength(1));
    const running = { workflowRunId: stuck.calls[0].runContext.workflowRunId };
    const executor = testExecutor(succeed({ draft: "再開" }));
    const engine = world.engine(executor);
    const recovered = await engine.recoverInterruptedOnStartup();
    expect(recovered.runIds).toContain(running.workflowRunId);
    expect(recovered.runIds).not.toContain(waiting.workflowRunId);
    expect((await engine.getRun(waiting.workflowRunId))?.status).toBe("waiting_approval");
    expect((await engine.getEvents(running.workflowRunId)).at(-1)).toMatchObject({
      eventType: "RUN_INTERRUPTED",
      nodeRunId: null,
      metadata: { reason: "startup_recovery" },
    });

    await engine.approve(
      (await pendingApprovalOf(engine, waiting.workflowRunId)).approvalRequestId,
    );
    expect((await engine.continueProcessing(running.workflowRunId)).status).toBe("running");
    await settled(engine, waiting.workflowRunId, ["completed"]);
    await settled(engine, running.workflowRunId, ["completed"]);
    const agent = await nodeRun(engine, running.workflowRunId, "node_agent_1");
    expect(await attempts(agent.nodeRunId)).toMatchObject([
      { attempt_number: 1, status: "interrupted" },
      { attempt_number: 2, status: "completed" },
    ]);
    expect((await eventTypes(engine, running.workflowRunId)).slice(-9)).toEqual([
      "RUN_INTERRUPTED",
      "NODE_READY",
      "RUN_RESUMED",
      "NODE_STARTED",
      "NODE_COMPLETED",
      "NODE_READY",
      "NODE_STARTED",
      "NODE_COMPLETED",
      "RUN_COMPLETED",
    ]);
  });

  // A processing crash fails the run around its running node; a page that dies after recovery
  // leaves one inside an interrupted run. Either way the owner's own action must finish it.
  it.each([
    {
      stoppedAs: "failed" as const,
      rescue: (e: TaskEngine, id: string) => e.retryNode(id, "node_agent_2"),
    },
    { stoppedAs: "interrupted" as const, rescue: (e: TaskEngine, id: string) => e.resume(id) },
  ])(
    "a node left running in a $stoppedAs run is made retryable at recovery and finishes the run",
    async ({ stoppedAs, rescue }) => {
      const stuck = testExecutor(inTurn(succeed({ draft: "一" }), neverAnswer));
      start(
        world.engine(stuck, { timeoutMs: 20_000 }),
        await line(["node_agent_1", "node_agent_2"]),
      ).catch(() => undefined);
      await vi.waitFor(() => expect(stuck.calls).toHaveLength(2));
      const runId = stuck.calls[0].runContext.workflowRunId;
      await world.store.updateRunWithEventsAtomic({
        run: { runId, expectedStatuses: ["running"], status: stoppedAs },
        events: [],
      });

      const executor = testExecutor(succeed({ draft: "二" }));
      const engine = world.engine(executor);
      const recovered = await engine.recoverInterruptedOnStartup();
      const agent = await nodeRun(engine, runId, "node_agent_2");
      expect(recovered.nodeRunIds).toContain(agent.nodeRunId);
      expect(agent.status).toBe("interrupted");
      expect(await attempts(agent.nodeRunId)).toMatchObject([{ status: "interrupted" }]);
      await rescue(engine, runId);
      await settled(engine, runId, ["completed"]);
      expect(executor.calls.map((call) => call.runContext.nodeRunId)).toEqual([agent.nodeRunId]);
    },
  );

  it("an agent interrupted during its last attempt fails on resume without calling the executor", async () => {
    const workflowId = await line(["node_agent_1"]);
    const failing = world.engine(testExecutor(fail("x", "x")));
    const run = await start(failing, workflowId);
    const runId = run.workflowRunId;
    await failing.retryNode(runId, "node_agent_1");
    await settled(failing, runId, ["failed"]);
    const hanging = testExecutor(neverAnswer);
    await world.engine(hanging, { timeoutMs: 3_000 }).retryNode(runId, "node_agent_1");
    await vi.waitFor(() => expect(hanging.calls).toHaveLength(1));
    expect(hanging.calls[0].runContext.attempt).toBe(3);

    const executor = testExecutor();
    const engine = world.engine(executor);
    await engine.recoverInterruptedOnStartup();
    await engine.resume(runId);
    const failed = await settled(engine, runId, ["failed"]);
    expect(failed).toMatchObject({
      failureCode: "max_attempts_exceeded",
      failureMessage: "Max attempts (3) exceeded",
    });
    expect(executor.calls).toHaveLength(0);
  });
});

describe("approvals", () => {
  it("approving completes the node with the payload and lets the editor finish the run", async () => {
    const executor = testExecutor(
      inTurn(
        succeed({ draft: "春の下書き" }),
        succeed((request: ExecutionRequest) => ({
          draft: `${String(request.nodeInput.draft)}・校正済み`,
        })),
      ),
    );
    const engine = world.engine(executor);
    const run = await start(engine);
    const approval = await pendingApprovalOf(engine, run.workflowRunId);
    expect((await engine.approve(approval.approvalRequestId)).status).toBe("running");
    const done = await settled(engine, run.workflowRunId, ["completed"]);
    expect(done.output).toEqual({ article: "春の下書き・校正済み" });
    expect(executor.calls[1].nodeInput).toEqual({ draft: "春の下書き" });
    expect(await world.store.getApproval(approval.approvalRequestId)).toMatchObject({
      status: "approved",
      comment: null,
    });
    expect((await nodeRun(engine, run.workflowRunId, "node_review")).output).toEqual({
      payload: "春の下書き",
      approved: true,
      comment: "",
    });
    expect((await eventTypes(engine, run.workflowRunId)).slice(10, 13)).toEqual([
      "APPROVAL_APPROVED",
      "NODE_COMPLETED",
      "NODE_READY",
    ]);
  });

  it.each([
    ["without a comment", undefined, "Approval rejected", ""],
    ["with a comment", " 論点が違う ", "論点が違う", "論点が違う"],
  ])("rejecting %s cancels the whole run", async (_case, comment, reason, outputComment) => {
    const engine = world.engine(testExecutor());
    const run = await start(engine);
    const approval = await pendingApprovalOf(engine, run.workflowRunId);
    const rejected = await engine.reject(approval.approvalRequestId, comment);
    expect(rejected).toMatchObject({
      status: "cancelled",
      failureCode: "approval_rejected",
      failureMessage: reason,
    });
    expect(await nodeRun(engine, run.workflowRunId, "node_review")).toMatchObject({
      status: "failed",
      failureCode: "approval_rejected",
      failureMessage: reason,
      output: { payload: "下書き", approved: false, comment: outputComment },
    });
    expect(await nodeStates(engine, run.workflowRunId)).toMatchObject({
      node_editor: "cancelled",
      node_end: "cancelled",
    });
    const events = await engine.getEvents(run.workflowRunId);
    expect(events.slice(-3).map((event) => [event.eventType, event.metadata])).toEqual([
      ["APPROVAL_REJECTED", { approvalRequestId: approval.approvalRequestId }],
      ["NODE_FAILED", { code: "approval_rejected" }],
      ["RUN_CANCELLED", { code: "approval_rejected" }],
    ]);
    await expect(engine.retryNode(run.workflowRunId, "node_review")).rejects.toMatchObject({
      code: "run_cancelled",
      message: "Cannot retry on cancelled run",
    });
  });

  it.each<
    [
      string,
      (engine: TaskEngine, approvalId: string, runId: string) => Promise<unknown>,
      string,
      string,
    ]
  >([
    [
      "a second approval",
      (engine, id) => engine.approve(id),
      "approval_not_pending",
      "Approval already decided",
    ],
    [
      "an approval after the run was cancelled",
      (engine, _id, runId) => engine.cancel(runId),
      "approval_not_pending",
      "Approval already decided",
    ],
    ["an unknown request", async () => undefined, "approval_not_found", "Approval not found"],
  ])("refuses %s", async (_case, before, code, message) => {
    const engine = world.engine(testExecutor());
    const run = await start(engine);
    const { approvalRequestId } = await pendingApprovalOf(engine, run.workflowRunId);
    await before(engine, approvalRequestId, run.workflowRunId);
    const id = code === "approval_not_found" ? "apr_missing" : approvalRequestId;
    const error = await engine.approve(id).catch((caught: unknown) => caught);
    expect(error).toBeInstanceOf(TaskEngineError);
    expect(error).toMatchObject({ code, message });
  });

  it("of two engines approving one request at once, exactly one wins", async () => {
    const first = world.engine(testExecutor());
    const second = world.engine(testExecutor());
    const run = await start(first);
    const { approvalRequestId } = await pendingApprovalOf(first, run.workflowRunId);
    const outcomes = await Promise.allSettled([
      first.approve(approvalRequestId),
      second.approve(approvalRequestId),
    ]);
    expect(outcomes.filter((outcome) => outcome.status === "fulfilled")).toHaveLength(1);
    const [lost] = outcomes.filter((outcome) => outcome.status === "rejected");
    const reason = (lost as PromiseRejectedResult).reason;
    // The loser either loses the guarded write or already reads the winner's decision.
    const refusals = ["approval_not_pending", "run_not_waiting_approval", "node_not_waiting"];
    expect(isLostRace(reason) || refusals.includes(reason?.code)).toBe(true);
    await settled(first, run.workflowRunId, ["completed"]);
    expect(
      (await eventTypes(first, run.workflowRunId)).filter((t) => t === "APPROVAL_APPROVED"),
    ).toHaveLength(1);
  });
});

describe("cancel, continue, resume and retry", () => {
  it("cancelling a waiting run takes its request off the pending list", async () => {
    const engine = world.engine(testExecutor());
    const run = await start(engine);
    const { approvalRequestId } = await pendingApprovalOf(engine, run.workflowRunId);
    const cancelled = await engine.cancel(run.workflowRunId);
    expect(cancelled).toMatchObject({ status: "cancelled", failureCode: null });
    expect(cancelled.cancelledAt).toBe(cancelled.completedAt);
    expect(
      (await engine.getPendingApprovals(companyId)).map((a) => a.approvalRequestId),
    ).not.toContain(approvalRequestId);
    expect(await world.store.getApproval(approvalRequestId)).toMatchObject({
      status: "cancelled",
      comment: "run_cancelled",
    });
    expect((await engine.getEvents(run.workflowRunId)).at(-1)).toMatchObject({
      eventType: "RUN_CANCELLED",
      metadata: {},
    });
  });

  it.each<
    [
      string,
      "completed" | "failed" | "waiting" | "missing",
      (e: TaskEngine, id: string) => Promise<unknown>,
      string,
      string,
    ]
  >([
    [
      "cancel of a failed run",
      "failed",
      (e, id) => e.cancel(id),
      "not_cancelable",
      "Cannot cancel run in status failed",
    ],
    [
      "cancel of an unknown run",
      "missing",
      (e, id) => e.cancel(id),
      "run_not_found",
      "Run not found",
    ],
    [
      "continue of a finished run",
      "completed",
      (e, id) => e.continueProcessing(id),
      "run_terminal",
      "Terminal runs cannot continue",
    ],
    [
      "continue of a waiting run",
      "waiting",
      (e, id) => e.continueProcessing(id),
      "waiting_human",
      "Run is waiting for human input",
    ],
    [
      "resume of a run that was not interrupted",
      "waiting",
      (e, id) => e.resume(id),
      "not_interrupted",
      "Only interrupted runs can be resumed",
    ],
    [
      "retry on a completed run",
      "completed",
      (e, id) => e.retryNode(id, "node_start"),
      "run_terminal",
      "Cannot retry node on completed run",
    ],
    [
      "retry of an unknown node",
      "failed",
      (e, id) => e.retryNode(id, "node_missing"),
      "node_not_found",
      "Node not found",
    ],
    [
      "retry of a completed node",
      "failed",
      (e, id) => e.retryNode(id, "node_start"),
      "node_not_retryable",
      "Only failed/interrupted nodes can be retried",
    ],
  ])("refuses %s and writes nothing", async (_case, state, operation, code, message) => {
    const engine = world.engine(testExecutor(state === "failed" ? fail("x", "x") : undefined));
    const workflowId =
      state === "waiting" ? articleFlow : await line(state === "failed" ? ["node_agent_1"] : []);
    const runId =
      state === "missing" ? "run_missing" : (await start(engine, workflowId)).workflowRunId;
    const before = state === "missing" ? [] : await engine.getEvents(runId);
    const error = await operation(engine, runId).catch((caught: unknown) => caught);
    expect(error).toBeInstanceOf(TaskEngineError);
    expect(error).toMatchObject({ code, message });
    if (state !== "missing") expect(await engine.getEvents(runId)).toEqual(before);
  });

  it("retrying the failed node of a failed run reopens it until the attempt limit", async () => {
    const executor = testExecutor(fail("x", "x"));
    const engine = world.engine(executor);
    const run = await start(engine, await line(["node_agent_1"]));
    const runId = run.workflowRunId;

    const reopened = await engine.retryNode(runId, "node_agent_1");
    expect(reopened).toMatchObject({
      status: "running",
      failureCode: null,
      failureMessage: null,
      completedAt: null,
    });
    const retried = (await engine.getEvents(runId)).filter((event) => event.metadata.reason);
    expect(retried.map((event) => [event.eventType, event.metadata])).toEqual([
      ["NODE_READY", { reason: "manual_retry" }],
      ["RUN_RESUMED", { reason: "manual_retry" }],
    ]);
    await settled(engine, runId, ["failed"]);
    await engine.retryNode(runId, "node_agent_1");
    await settled(engine, runId, ["failed"]);
    expect((await nodeRun(engine, runId, "node_agent_1")).attemptCount).toBe(3);
    await expect(engine.retryNode(runId, "node_agent_1")).rejects.toMatchObject({
      code: "max_attempts_exceeded",
      message: "Max attempts exceeded",
    });
    expect(executor.calls.map((call) => call.runContext.attempt)).toEqual([1, 2, 3]);
  });
});

describe("a retry landing while another agent executes", () => {
  // A failed node that only ordered a later step (continue_with_flag) is retried while the other
  // branch's last agent is executing: the retried node runs before the end, as a fresh read of
  // the node runs would have it, whether it feeds the end itself or a step before it.
  type Edge = [from: string, to: string, ...mapping: [string, string][]];
  const BRANCH: Edge[] = [
    ["node_start", "node_flaky", ["topic", "topic"]],
    ["node_start", "node_agent_1", ["topic", "topic"]],
    ["node_agent_1", "node_agent_2", ["draft", "draft"]],
  ];
  it.each<[string, Edge[], string[]]>([
    [
      "the end",
      [...BRANCH, ["node_flaky", "node_end"], ["node_agent_2", "node_end", ["draft", "draft"]]],
      ["flaky NODE_STARTED", "flaky NODE_COMPLETED", "end NODE_READY", "end NODE_STARTED"],
    ],
    [
      "the step before the end",
      [...BRANCH, ["node_flaky", "node_agent_2"], ["node_agent_2", "node_end", ["draft", "draft"]]],
      ["end NODE_READY", "flaky NODE_STARTED", "flaky NODE_COMPLETED", "end NODE_STARTED"],
    ],
  ])("a node retried upstream of %s runs before the end", async (_case, edges, afterRetry) => {
    const workflowId = await flow(
      [
        { nodeId: "node_start", type: "start" },
        { nodeId: "node_flaky", type: "agent", agent: writer },
        { nodeId: "node_agent_1", type: "agent", agent: writer },
        { nodeId: "node_agent_2", type: "agent", agent: writer },
        { nodeId: "node_end", type: "end" },
      ],
      edges,
      { failurePolicy: flagPolicy },
    );
    let reached!: () => void;
    let release!: () => void;
    const executing = new Promise<void>((resolve) => (reached = resolve));
    const gate = new Promise<void>((resolve) => (release = resolve));
    const executor = testExecutor(
      inTurn(
        fail("bad_draft", "壊れた"),
        succeed({ draft: "一番" }),
        async () => {
          reached();
          await gate;
          return { ok: true, output: { draft: "二番" } };
        },
        succeed({ draft: "やり直し" }),
      ),
    );
    const engine = world.engine(executor);
    const starting = start(engine, workflowId);
    await executing;
    const runId = executor.calls[0].runContext.workflowRunId;
    await engine.retryNode(runId, "node_flaky");
    release();
    await starting;
    await settled(engine, runId, ["completed"]);

    expect(await nodeStates(engine, runId)).toMatchObject({ node_flaky: "completed" });
    const flaky = (await nodeRun(engine, runId, "node_flaky")).nodeRunId;
    const end = (await nodeRun(engine, runId, "node_end")).nodeRunId;
    expect(executor.calls.map((call) => call.runContext.nodeRunId === flaky)).toEqual([
      true,
      false,
      false,
      true,
    ]);
    const order = (await engine.getEvents(runId))
      .filter(
        (event) =>
          event.nodeRunId === flaky ||
          (event.nodeRunId === end &&
            (event.eventType === "NODE_READY" || event.eventType === "NODE_STARTED")),
      )
      .map((event) => `${event.nodeRunId === end ? "end" : "flaky"} ${event.eventType}`);
    expect(order).toEqual([
      "flaky NODE_READY",
      "flaky NODE_STARTED",
      "flaky NODE_FAILED",
      "flaky NODE_READY",
      ...afterRetry,
    ]);
  });
});

describe("replies that cannot serve the next step, and schemas refused before the call", () => {
  /** start, writer (its output declaring draft and title, neither required), approval, end. */
  async function looseWriterFlow() {
    const loose = await hireAgent(world, companyId, "loose_writer", {
      inputSchema: { type: "object", properties: { topic: { type: "string" } } },
      outputSchema: {
        type: "object",
        properties: { draft: { type: "string" }, title: { type: "string" } },
      },
    });
    return flow(
      [
        { nodeId: "node_start", type: "start" },
        { nodeId: "node_writer", type: "agent", agent: loose },
        { nodeId: "node_review", type: "human_approval" },
        { nodeId: "node_end", type: "end" },
      ],
      [
        ["node_start", "node_writer", ["topic", "topic"]],
        ["node_writer", "node_review", ["draft", "payload"]],
        ["node_review", "node_end"],
      ],
    );
  }

  it("fails the writer's own attempt when its reply lacks the key the next step maps; a retry mends it", async () => {
    const executor = testExecutor(
      inTurn(succeed({ title: "見出しだけ" }), succeed({ article: "本文" })),
    );
    const engine = world.engine(executor);
    const run = await start(engine, await looseWriterFlow());
    const runId = run.workflowRunId;
    expect(run).toMatchObject({ status: "failed", failureCode: "output_missing_key" });
    expect(run.failureMessage).toContain("次の工程で使う「draft」がありませんでした");
    const writerRun = await nodeRun(engine, runId, "node_writer");
    expect(await attempts(writerRun.nodeRunId)).toEqual([
      { attempt_number: 1, status: "failed", error_code: "output_missing_key" },
    ]);
    expect(await nodeStates(engine, runId)).toMatchObject({ node_review: "pending" });

    await engine.retryNode(runId, "node_writer");
    await settled(engine, runId, ["waiting_approval"]);
    // `article` stands in for `draft`, as the mapping reads it.
    expect((await pendingApprovalOf(engine, runId)).payload).toBe("本文");
    expect(executor.calls).toHaveLength(2);
  });

  it("fails the attempt, not the whole start, when the store refuses the output; the run never stays running", async () => {
    // Over the host's request size: the write of the completed node is refused.
    const engine = world.engine(testExecutor(succeed({ draft: "長".repeat(17 * 1024 * 1024) })));
    const run = await start(engine, await line(["node_agent_1"]));
    expect(run).toMatchObject({ status: "failed", failureCode: "output_store_failed" });
    expect(run.failureMessage).toContain("AIの返答を保存できませんでした");
    const agent = await nodeRun(engine, run.workflowRunId, "node_agent_1");
    expect(agent).toMatchObject({ status: "failed", output: {} });
    expect(await attempts(agent.nodeRunId)).toEqual([
      { attempt_number: 1, status: "failed", error_code: "output_store_failed" },
    ]);
  });

  it("refuses a pinned schema outside the supported subset before calling the agent, and its retry", async () => {
    // A workflow service that lets such schemas pass, as before they were checked: runs it
    // started keep their pinned schemas.
    class SchemaBlindWorkflows extends WorkflowService {
      override async runFullValidation(definition: WorkflowDefinition) {
        const full = await super.runFullValidation(definition);
        const issues = full.validation.issues.filter(
          (issue) => issue.code !== "unsupported_schema",
        );
        return { ...full, validation: { ...full.validation, ok: issues.length === 0, issues } };
      }
    }
    const blind = new SchemaBlindWorkflows(
      new SqliteWorkflowRepository(world.db),
      world.agentRepository,
      world.companies,
    );
    const draft = await world.agents.createDraftFromManual({
      companyId,
      displayName: "古い書き手",
      department: "content",
      roleKey: "old_writer",
    });
    const version = draft.versions[0];
    const stored = {
      ...version.definition,
      outputSchema: { type: "object", properties: { draft: { type: "string", format: "x" } } },
    };
    await world.db.execute(
      "UPDATE agent_versions SET definition_json = $1, definition_hash = $2 WHERE agent_version_id = $3",
      [JSON.stringify(stored), await agentDefinitionHash(stored), version.agentVersionId],
    );
    await world.agents.activate(draft.agent.agentId, version.agentVersionId);
    const created = await blind.createDraft({
      companyId,
      name: "古い流れ",
      definition: chainDefinition(
        { agentId: draft.agent.agentId, agentVersionId: version.agentVersionId },
        1,
      ),
    });
    await blind.activate(created.workflow.workflowId, created.versions[0].workflowVersionId);
    const executor = testExecutor();
    const engine = new TaskEngine(
      world.store,
      blind,
      world.agentRepository,
      world.companies,
      executor,
    );

    const run = await start(engine, created.workflow.workflowId);
    expect(run).toMatchObject({ status: "failed", failureCode: "unsupported_schema_keyword" });
    expect(run.failureMessage).toContain(
      "AI社員「古い書き手」の出力の形に、使えない指定「format」があります。",
    );
    await expect(engine.retryNode(run.workflowRunId, "node_agent_1")).rejects.toMatchObject({
      code: "schema_refusal_not_retryable",
    });
    const agent = await nodeRun(engine, run.workflowRunId, "node_agent_1");
    expect(agent).toMatchObject({ failureCode: "unsupported_schema_keyword", attemptCount: 0 });
    expect(await attempts(agent.nodeRunId)).toEqual([]);
    expect(executor.calls).toHaveLength(0);
  });
});

describe("two engines on one database", () => {
  it("each transition is won by exactly one engine: one call per node, events without gap or repeat", async () => {
    const agents = ["node_agent_1", "node_agent_2", "node_agent_3", "node_agent_4"];
    const ids = ["node_start", "node_review", ...agents, "node_end"];
    const workflowId = await flow(
      [
        { nodeId: "node_start", type: "start" },
        { nodeId: "node_review", type: "human_approval" },
        ...agents.map((nodeId) => ({ nodeId, type: "agent" as const, agent: writer })),
        { nodeId: "node_end", type: "end" },
      ],
      ids.slice(1).map((to, index): [string, string, [string, string]] => {
        const from = ids[index];
        const key: [string, string] =
          from === "node_start"
            ? ["topic", "payload"]
            : from === "node_review"
              ? ["payload", "topic"]
              : ["draft", "draft"];
        return [from, to, key];
      }),
    );
    const one = testExecutor(answerAfter(5));
    const other = testExecutor(answerAfter(5));
    const first = world.engine(one);
    const second = world.engine(other);
    const run = await start(first, workflowId);
    const { approvalRequestId } = await pendingApprovalOf(first, run.workflowRunId);
    await first.approve(approvalRequestId);
    await Promise.all([second.processRun(run.workflowRunId), first.processRun(run.workflowRunId)]);
    await settled(first, run.workflowRunId, ["completed"]);

    expect(one.calls.length + other.calls.length).toBe(agents.length);
    const events = await eventTypes(first, run.workflowRunId);
    for (const type of ["NODE_STARTED", "NODE_COMPLETED", "NODE_READY"]) {
      const nodeRunIds = (await first.getEvents(run.workflowRunId))
        .filter((event) => event.eventType === type)
        .map((event) => event.nodeRunId);
      expect(new Set(nodeRunIds).size).toBe(nodeRunIds.length);
    }
    expect(events.filter((type) => type === "RUN_COMPLETED")).toHaveLength(1);
  });
});

describe("a run whose work moves on while its loop is finishing", () => {
  it.each<
    [string, "waiting_approval" | "failed", (engine: TaskEngine, runId: string) => Promise<unknown>]
  >([
    [
      "an approval",
      "waiting_approval",
      async (engine, runId) =>
        engine.approve((await pendingApprovalOf(engine, runId)).approvalRequestId),
    ],
    ["a retry", "failed", (engine, runId) => engine.retryNode(runId, "node_writer")],
  ])(
    "is picked up when %s lands between the loop's last read and its end",
    async (_case, status, move) => {
      const gated = gatedClient(world.db);
      const executor = testExecutor(
        status === "failed"
          ? inTurn(fail("x", "x"), succeed({ draft: "d" }))
          : succeed({ draft: "d" }),
      );
      const engine = new TaskEngine(
        new SqliteTaskRepository(gated),
        world.workflows,
        world.agentRepository,
        world.companies,
        executor,
      );
      const workflowId = status === "failed" ? await line(["node_writer"]) : articleFlow;
      const run = await start(engine, workflowId);
      expect(run.status).toBe(status);

      const held = gated.holdRead(runRead);
      const finishing = engine.processRun(run.workflowRunId);
      await held.reached;
      await move(engine, run.workflowRunId);
      held.release();
      await finishing;
      await settled(engine, run.workflowRunId, ["completed"]);
    },
  );
});

describe("a crash of background processing", () => {
  /** A failed single-agent run, and an engine whose store goes through a gated client. */
  async function failedRunAndGatedEngine(options: TaskEngineOptions = {}) {
    const workflowId = await line(["node_agent_1"]);
    const run = await start(world.engine(testExecutor(fail("x", "x"))), workflowId);
    const gated = gatedClient(world.db);
    const engine = new TaskEngine(
      new SqliteTaskRepository(gated),
      world.workflows,
      world.agentRepository,
      world.companies,
      testExecutor(),
      options,
    );
    return { runId: run.workflowRunId, gated, engine };
  }

  it("fails the run with process_run_crashed when processing throws", async () => {
    const { runId, gated, engine } = await failedRunAndGatedEngine();
    gated.failBatches(2, 1);
    await engine.retryNode(runId, "node_agent_1");
    const crashed = await settled(engine, runId, ["failed"]);
    expect(crashed).toMatchObject({
      failureCode: "process_run_crashed",
      failureMessage: "Process run crashed",
    });
    expect((await engine.getEvents(runId)).at(-1)).toMatchObject({
      eventType: "RUN_FAILED",
      metadata: { code: "process_run_crashed" },
    });
  });

  it.each<[string, PersistenceFailure["phase"]]>([
    ["the run cannot be read", "get_run"],
    ["nothing can be written", "persist_failed_and_interrupted"],
  ])("sends one notice when %s", async (_case, phase) => {
    const own: PersistenceFailure[] = [];
    const heard: PersistenceFailure[] = [];
    const { runId, gated, engine } = await failedRunAndGatedEngine({
      onPersistenceFailure: (notice) => own.push(notice),
    });
    const unsubscribe = subscribePersistenceFailures((notice) => heard.push(notice));
    const throwing = subscribePersistenceFailures(() => {
      throw new Error("listener broke");
    });
    const warn = vi.spyOn(console, "warn").mockImplementation(() => undefined);
    try {
      if (phase === "persist_failed_and_interrupted") {
        // The retry's own batch goes through; every later one fails.
        gated.failBatches(2);
        await engine.retryNode(runId, "node_agent_1");
      } else {
        // The first read of background processing is answered; every later read and write
        // fails, so processing crashes at its next write and its crash handling cannot read.
        const held = gated.holdRead(runRead, 1);
        await engine.retryNode(runId, "node_agent_1");
        await held.reached;
        gated.failReads(true);
        gated.failBatches(1);
        held.release();
      }
      const expected = {
        code: "run_state_persist_failed",
        runId,
        causeCode: "process_run_crashed",
        phase,
      };
      await vi.waitFor(() => expect(heard).toEqual([expected]));
      expect(own).toEqual([expected]);
      expect(warn).toHaveBeenCalledWith(
        "[task-engine]",
        "run_state_persist_failed",
        "process_run_crashed",
        runId,
        phase,
      );
    } finally {
      unsubscribe();
      throwing();
      warn.mockRestore();
      gated.failReads(false);
      gated.failBatches(1, 0);
    }
    expect((await world.store.getRun(runId))?.status).toBe("running");
  });
});

const runRead = (query: string) => query.includes("FROM workflow_runs WHERE workflow_run_id");
