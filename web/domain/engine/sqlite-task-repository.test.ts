// Against the real host: the run store's reads, its guarded batches and their rollback.
import { beforeAll, describe, expect, it } from "vitest";
import { newEngineId, nowIso, type AppSqlClient } from "../shared";
import { connectAppDatabase } from "../../infra/app-database";
import { hostPerFile } from "../../test-support/host";
import { runRecords, storeRunOwner, type RunOwner } from "../../test-support/run-records";
import {
  isLostRace,
  newRunEvent,
  OPEN_RUN_STATUSES,
  SqliteTaskRepository,
  type ClaimAgentNode,
  type EnterApproval,
  type InsertWorkOrderAndRun,
  type JsonValue,
  type JudgedStatus,
  type NodeRunStatus,
  type RunStatus,
} from ".";

const host = hostPerFile();
let db: AppSqlClient;
let store: SqliteTaskRepository;
let owner: RunOwner;

beforeAll(async () => {
  db = await connectAppDatabase(host().invoke);
  store = new SqliteTaskRepository(db);
  owner = await storeRunOwner(db);
});

async function storedRun(
  nodes?: Parameters<typeof runRecords>[1],
  key?: string,
): Promise<InsertWorkOrderAndRun> {
  const records = runRecords(owner, nodes, key);
  await store.insertWorkOrderAndRunAtomic(records);
  return records;
}

async function count(table: string, where: string, values: unknown[]): Promise<number> {
  const [row] = await db.select<{ n: number }>(
    `SELECT COUNT(*) AS n FROM ${table} WHERE ${where}`,
    values,
  );
  return row.n;
}

/** Ends a run a test left open, so the startup recovery below does not meet it. */
const cancelled = (runId: string) =>
  store.cancelRunAtomic({
    runId,
    expectedStatuses: OPEN_RUN_STATUSES,
    cancelledAt: nowIso(),
    cancelNodeStatuses: ["pending", "ready", "running"],
    event: newRunEvent(runId, "RUN_CANCELLED"),
  });

/** The claim of a ready node with its first attempt. */
function firstAttempt(runId: string, nodeRunId: string): ClaimAgentNode {
  const startedAt = nowIso();
  return {
    nodeRunId,
    expectedStatus: "ready",
    startedAt,
    attemptCount: 1,
    attempt: {
      attemptId: newEngineId("att"),
      nodeRunId,
      attemptNumber: 1,
      status: "running",
      startedAt,
      completedAt: null,
      errorCode: null,
      errorMessage: null,
    },
    event: newRunEvent(runId, "NODE_STARTED", nodeRunId),
  };
}

const nodeStatuses = async (runId: string) =>
  (await store.getNodeRuns(runId)).map((node) => node.status);

/** The entry of a ready node of a queued run into waiting for its approval request. */
function approvalEntry(runId: string, nodeRunId: string, payload: JsonValue): EnterApproval {
  const now = nowIso();
  const approvalRequestId = newEngineId("apr");
  return {
    nodeRunId,
    expectedStatus: "ready",
    nodeInput: { payload },
    startedAt: now,
    approval: {
      approvalRequestId,
      workflowRunId: runId,
      nodeRunId,
      title: "確認",
      description: "",
      payload,
      status: "pending",
      createdAt: now,
      decidedAt: null,
      comment: null,
    },
    runId,
    runExpectedStatuses: ["queued"],
    events: [newRunEvent(runId, "APPROVAL_REQUIRED", nodeRunId, { approvalRequestId })],
  };
}

describe("run creation and reads", () => {
  it("stores the work order, the run, its node runs in definition order and RUN_CREATED as 1", async () => {
    const records = await storedRun([
      ["node_start", "start"],
      ["z_writer", "agent"],
      ["a_review", "human_approval"],
      ["node_end", "end"],
    ]);
    const runId = records.run.workflowRunId;
    expect(await store.getRun(runId)).toEqual(records.run);
    expect(await store.getRunByIdempotency(owner.companyId, records.run.idempotencyKey)).toEqual(
      records.run,
    );
    expect(await store.getNodeRuns(runId)).toEqual(records.nodeRuns);
    expect(await store.getNodeRun(records.nodeRuns[1].nodeRunId)).toEqual(records.nodeRuns[1]);
    expect(await store.getEvents(runId)).toEqual([
      {
        eventId: records.createdEvent.eventId,
        workflowRunId: runId,
        sequence: 1,
        eventType: "RUN_CREATED",
        nodeRunId: null,
        createdAt: records.createdEvent.createdAt,
        metadata: records.createdEvent.metadata,
      },
    ]);
  });

  it("numbers the events of each run on its own, from 1 without gaps", async () => {
    const first = (await storedRun()).run.workflowRunId;
    const second = (await storedRun()).run.workflowRunId;
    await store.updateRunWithEventsAtomic({
      run: { runId: first, expectedStatuses: ["queued"], status: "running", startedAt: nowIso() },
      events: [newRunEvent(first, "RUN_STARTED"), newRunEvent(first, "NODE_READY")],
    });
    await store.claimNodeWithEventsAtomic({
      claim: {
        nodeRunId: (await store.getNodeRuns(second))[1].nodeRunId,
        expectedStatus: "pending",
        nextStatus: "ready",
      },
      events: [newRunEvent(second, "NODE_READY")],
    });
    const sequences = async (runId: string) =>
      (await store.getEvents(runId)).map((event) => [event.sequence, event.eventType]);
    expect(await sequences(first)).toEqual([
      [1, "RUN_CREATED"],
      [2, "RUN_STARTED"],
      [3, "NODE_READY"],
    ]);
    expect(await sequences(second)).toEqual([
      [1, "RUN_CREATED"],
      [2, "NODE_READY"],
    ]);
  });

  it("refuses a second run with the same key and keeps nothing of it", async () => {
    const key = newEngineId("idem");
    await storedRun(undefined, key);
    const duplicate = runRecords(owner, undefined, key);
    await expect(store.insertWorkOrderAndRunAtomic(duplicate)).rejects.toMatch(/UNIQUE/);
    expect(
      await count("work_orders", "work_order_id = $1", [duplicate.workOrder.workOrderId]),
    ).toBe(0);
    expect(await count("node_runs", "workflow_run_id = $1", [duplicate.run.workflowRunId])).toBe(0);
  });

  it("lists the company's runs newest first and recoverable runs oldest first", async () => {
    const other = await storeRunOwner(db);
    const older = runRecords(other);
    const newer = runRecords(other);
    older.run.createdAt = "2030-01-01T00:00:00.000Z";
    newer.run.createdAt = "2030-01-02T00:00:00.000Z";
    await store.insertWorkOrderAndRunAtomic(newer);
    await store.insertWorkOrderAndRunAtomic(older);
    expect((await store.listRuns(other.companyId)).map((run) => run.workflowRunId)).toEqual([
      newer.run.workflowRunId,
      older.run.workflowRunId,
    ]);
    const recoverable = (await store.listRecoverableRuns()).map((run) => run.workflowRunId);
    expect(recoverable.indexOf(older.run.workflowRunId)).toBeLessThan(
      recoverable.indexOf(newer.run.workflowRunId),
    );
  });
});

describe("guarded writes", () => {
  it("a run update from a status the run is not in is a lost race and stores none of its events", async () => {
    const runId = (await storedRun()).run.workflowRunId;
    const attempt = store.updateRunWithEventsAtomic({
      run: { runId, expectedStatuses: ["running", "waiting_approval"], status: "completed" },
      events: [newRunEvent(runId, "RUN_COMPLETED")],
    });
    const error = await attempt.catch((caught: unknown) => caught);
    expect(isLostRace(error)).toBe(true);
    expect((await store.getRun(runId))?.status).toBe("queued");
    expect(await store.getEvents(runId)).toHaveLength(1);
  });

  it("a batch whose last statement loses rolls back the statements before it", async () => {
    const records = await storedRun();
    const [start, end] = records.nodeRuns;
    await expect(
      store.commitNodeAndMaybeRunAtomic({
        node: { nodeRunId: start.nodeRunId, expectedStatus: "ready", status: "completed" },
        run: { runId: records.run.workflowRunId, expectedStatuses: ["running"], status: "failed" },
        events: [newRunEvent(records.run.workflowRunId, "NODE_COMPLETED", end.nodeRunId)],
      }),
    ).rejects.toMatch(/^rows_affected mismatch/);
    expect(await nodeStatuses(records.run.workflowRunId)).toEqual(["ready", "pending"]);
  });

  type Guard = { whileRunIn?: RunStatus[]; whileNodesIn?: JudgedStatus[] };
  type Records = InsertWorkOrderAndRun;
  // Each guard as it fails and as it holds for a fresh run, whose first node is ready and whose
  // second, standing for the first's predecessor, pending.
  const guards: Record<
    string,
    { failing: (records: Records) => Guard; holding: (records: Records) => Guard }
  > = {
    "its run's statuses": {
      failing: () => ({ whileRunIn: ["running", "waiting_approval"] }),
      holding: () => ({ whileRunIn: ["queued", "running"] }),
    },
    "its predecessors' statuses": {
      failing: ({ nodeRuns }) => ({
        whileNodesIn: [{ nodeRunId: nodeRuns[1].nodeRunId, status: "failed" }],
      }),
      holding: ({ nodeRuns }) => ({
        whileNodesIn: [{ nodeRunId: nodeRuns[1].nodeRunId, status: "pending" }],
      }),
    },
  };
  const writes: [string, string[], (records: Records, guard: Guard) => Promise<void>][] = [
    [
      "a claim",
      ["its run's statuses", "its predecessors' statuses"],
      ({ nodeRuns }, guard) =>
        store.claimNode({
          nodeRunId: nodeRuns[0].nodeRunId,
          expectedStatus: "ready",
          nextStatus: "running",
          ...guard,
        }),
    ],
    [
      "a commit",
      ["its run's statuses"],
      ({ nodeRuns }, guard) =>
        store.commitNodeAndMaybeRunAtomic({
          node: {
            nodeRunId: nodeRuns[0].nodeRunId,
            expectedStatus: "ready",
            status: "completed",
            output: { a: 1 },
            completedAt: nowIso(),
            whileRunIn: guard.whileRunIn,
          },
          events: [],
        }),
    ],
    [
      "an agent claim",
      ["its run's statuses", "its predecessors' statuses"],
      ({ run, nodeRuns }, guard) =>
        store.claimAgentNodeAtomic({
          ...firstAttempt(run.workflowRunId, nodeRuns[0].nodeRunId),
          ...guard,
        }),
    ],
    [
      "an approval entry",
      ["its predecessors' statuses"],
      ({ run, nodeRuns }, guard) => {
        const entry = approvalEntry(run.workflowRunId, nodeRuns[0].nodeRunId, null);
        return store.enterApprovalAtomic({ ...entry, whileNodesIn: guard.whileNodesIn });
      },
    ],
  ];
  it.each(
    writes.flatMap(([name, kinds, write]) => kinds.map((kind) => [name, kind, write] as const)),
  )("%s guarded by %s holds only while they stand", async (_name, kind, write) => {
    const refused = await storedRun();
    const error = await write(refused, guards[kind].failing(refused)).catch(
      (caught: unknown) => caught,
    );
    expect(isLostRace(error)).toBe(true);
    expect(await nodeStatuses(refused.run.workflowRunId)).toEqual(["ready", "pending"]);
    expect(await store.getEvents(refused.run.workflowRunId)).toHaveLength(1);
    await cancelled(refused.run.workflowRunId);

    const held = await storedRun();
    await write(held, guards[kind].holding(held));
    expect((await nodeStatuses(held.run.workflowRunId))[0]).not.toBe("ready");
    await cancelled(held.run.workflowRunId);
  });

  it("an outcome carries the run's opening before it and its successors' promotions after it, or none of them", async () => {
    const outcome = ({ run, nodeRuns }: InsertWorkOrderAndRun, promotedFrom: NodeRunStatus) => {
      const runId = run.workflowRunId;
      const [start, end] = nodeRuns;
      return store.commitNodeAndMaybeRunAtomic({
        opening: {
          run: { runId, expectedStatuses: ["queued"], status: "running", startedAt: nowIso() },
          events: [newRunEvent(runId, "RUN_STARTED")],
        },
        claim: { nodeRunId: start.nodeRunId, expectedStatus: "ready", nextStatus: "running" },
        node: { nodeRunId: start.nodeRunId, expectedStatus: "running", status: "completed" },
        events: [
          newRunEvent(runId, "NODE_STARTED", start.nodeRunId),
          newRunEvent(runId, "NODE_COMPLETED", start.nodeRunId),
        ],
        promotions: [
          {
            claim: { nodeRunId: end.nodeRunId, expectedStatus: promotedFrom, nextStatus: "ready" },
            event: newRunEvent(runId, "NODE_READY", end.nodeRunId),
          },
        ],
      });
    };
    const lost = await storedRun();
    await expect(outcome(lost, "ready")).rejects.toMatch(/^rows_affected mismatch/);
    expect((await store.getRun(lost.run.workflowRunId))?.status).toBe("queued");
    expect(await nodeStatuses(lost.run.workflowRunId)).toEqual(["ready", "pending"]);
    expect(await store.getEvents(lost.run.workflowRunId)).toHaveLength(1);

    const won = await storedRun();
    await outcome(won, "pending");
    expect((await store.getRun(won.run.workflowRunId))?.status).toBe("running");
    expect(await nodeStatuses(won.run.workflowRunId)).toEqual(["completed", "ready"]);
    expect((await store.getEvents(won.run.workflowRunId)).map((event) => event.eventType)).toEqual([
      "RUN_CREATED",
      "RUN_STARTED",
      "NODE_STARTED",
      "NODE_COMPLETED",
      "NODE_READY",
    ]);
    await cancelled(won.run.workflowRunId);
  });

  it("a node commit clears a field given as null and keeps one not given", async () => {
    const records = await storedRun();
    const { nodeRunId } = records.nodeRuns[0];
    await store.commitNodeAndMaybeRunAtomic({
      node: {
        nodeRunId,
        expectedStatus: "ready",
        status: "running",
        input: { a: 1 },
        output: { b: 2 },
      },
      events: [],
    });
    await store.commitNodeAndMaybeRunAtomic({
      node: { nodeRunId, expectedStatus: "running", status: "failed", input: null },
      events: [],
    });
    expect(await store.getNodeRun(nodeRunId)).toMatchObject({
      status: "failed",
      input: null,
      output: { b: 2 },
    });
  });

  it("cancelling a run with no pending approval and no running attempt touches only the run", async () => {
    const records = await storedRun();
    const runId = records.run.workflowRunId;
    const cancelledAt = nowIso();
    await store.cancelRunAtomic({
      runId,
      expectedStatuses: ["queued", "running"],
      cancelledAt,
      cancelNodeStatuses: ["pending", "ready"],
      event: newRunEvent(runId, "RUN_CANCELLED"),
    });
    expect(await store.getRun(runId)).toMatchObject({
      status: "cancelled",
      cancelledAt,
      completedAt: cancelledAt,
    });
    expect(await nodeStatuses(runId)).toEqual(["cancelled", "cancelled"]);
  });

  it("cancelling sweeps the run's running attempts and pending approvals, not other runs'", async () => {
    const [mine, theirs] = [await storedRun(approvalNodes), await storedRun(approvalNodes)];
    for (const records of [mine, theirs]) await enterApprovalWithAttempt(records);
    const runId = mine.run.workflowRunId;
    const cancelledAt = nowIso();
    await store.cancelRunAtomic({
      runId,
      expectedStatuses: ["waiting_approval"],
      cancelledAt,
      cancelNodeStatuses: ["waiting_approval", "running"],
      event: newRunEvent(runId, "RUN_CANCELLED"),
    });
    expect(await attemptsOf(mine)).toEqual([["cancelled", cancelledAt]]);
    expect(await attemptsOf(theirs)).toEqual([["running", null]]);
    expect(await store.getApproval(approvalIds.get(runId)!)).toMatchObject({
      status: "cancelled",
      decidedAt: cancelledAt,
      comment: "run_cancelled",
    });
    const pending = await store.getPendingApprovals(owner.companyId);
    expect(pending.map((approval) => approval.workflowRunId)).toContain(theirs.run.workflowRunId);
    expect(pending.map((approval) => approval.workflowRunId)).not.toContain(runId);
  });

  it("an approval stored with a null payload reads back with payload null", async () => {
    const records = await storedRun(approvalNodes);
    await enterApprovalWithAttempt(records, null);
    expect((await store.getApproval(approvalIds.get(records.run.workflowRunId)!))?.payload).toBe(
      null,
    );
  });
});

const approvalNodes: Parameters<typeof runRecords>[1] = [
  ["node_writer", "agent"],
  ["node_review", "human_approval"],
];
const approvalIds = new Map<string, string>();

/** The writer node running an attempt, the review node waiting with its request. */
async function enterApprovalWithAttempt(
  records: InsertWorkOrderAndRun,
  payload: unknown = { draft: "x" },
): Promise<void> {
  const runId = records.run.workflowRunId;
  const [writer, review] = records.nodeRuns;
  const now = nowIso();
  await store.claimAgentNodeAtomic({
    nodeRunId: writer.nodeRunId,
    expectedStatus: "ready",
    startedAt: now,
    attemptCount: 1,
    attempt: {
      attemptId: newEngineId("att"),
      nodeRunId: writer.nodeRunId,
      attemptNumber: 1,
      status: "running",
      startedAt: now,
      completedAt: null,
      errorCode: null,
      errorMessage: null,
    },
    event: newRunEvent(runId, "NODE_STARTED", writer.nodeRunId),
  });
  await store.claimNode({
    nodeRunId: review.nodeRunId,
    expectedStatus: "pending",
    nextStatus: "ready",
  });
  const entry = approvalEntry(runId, review.nodeRunId, payload as null);
  approvalIds.set(runId, entry.approval.approvalRequestId);
  await store.enterApprovalAtomic(entry);
}

async function attemptsOf(records: InsertWorkOrderAndRun) {
  const rows = await db.select<{ status: string; completed_at: string | null }>(
    "SELECT status, completed_at FROM node_run_attempts WHERE node_run_id = $1",
    [records.nodeRuns[0].nodeRunId],
  );
  return rows.map((row) => [row.status, row.completed_at]);
}

describe("startup recovery", () => {
  it("marks running and queued runs interrupted with their running nodes and attempts, and leaves waiting runs alone", async () => {
    const waiting = await storedRun(approvalNodes);
    await enterApprovalWithAttempt(waiting);
    const queued = await storedRun();
    const running = await storedRun(approvalNodes);
    await store.updateRunStatus({
      runId: running.run.workflowRunId,
      expectedStatuses: ["queued"],
      status: "running",
    });
    const writer = running.nodeRuns[0];
    await store.claimAgentNodeAtomic(firstAttempt(running.run.workflowRunId, writer.nodeRunId));

    const interruptedAt = nowIso();
    const result = await store.markInterruptedRecovery({
      interruptedAt,
      eventFactory: (runId) => newRunEvent(runId, "RUN_INTERRUPTED", null, { reason: "test" }),
    });
    expect(result.runIds).toEqual(
      expect.arrayContaining([queued.run.workflowRunId, running.run.workflowRunId]),
    );
    expect(result.runIds).not.toContain(waiting.run.workflowRunId);
    expect(result.nodeRunIds).toEqual([writer.nodeRunId]);
    expect((await store.getRun(running.run.workflowRunId))?.status).toBe("interrupted");
    expect(await nodeStatuses(running.run.workflowRunId)).toEqual(["interrupted", "pending"]);
    expect(await attemptsOf(running)).toEqual([["interrupted", interruptedAt]]);
    expect((await store.getEvents(queued.run.workflowRunId)).at(-1)).toMatchObject({
      sequence: 2,
      eventType: "RUN_INTERRUPTED",
      metadata: { reason: "test" },
    });
    expect((await store.getRun(waiting.run.workflowRunId))?.status).toBe("waiting_approval");
    expect(await attemptsOf(waiting)).toEqual([["running", null]]);

    expect(
      await store.markInterruptedRecovery({
        interruptedAt: nowIso(),
        eventFactory: (runId) => newRunEvent(runId, "RUN_INTERRUPTED"),
      }),
    ).toEqual({ runIds: [], nodeRunIds: [] });
  });
});

describe("corrupt JSON columns fail the read that meets them", () => {
  it.each([
    ["workflow_runs", "input_json", "[1]", "run", "Corrupt input_json: expected object"],
    ["workflow_runs", "output_json", '"text"', "run", "Corrupt output_json: expected object"],
    [
      "workflow_runs",
      "execution_snapshot_json",
      "{",
      "run",
      "Corrupt execution_snapshot_json: expected object",
    ],
    ["node_runs", "input_json", "null", "nodes", "Corrupt node input_json: expected object"],
    ["node_runs", "output_json", "5", "nodes", "Corrupt node output_json: expected object"],
    ["run_events", "metadata_json", "[]", "events", "Corrupt metadata_json: expected object"],
  ])("%s.%s", async (table, column, stored, read, message) => {
    // Events cannot be rewritten, so a bad one is appended.
    const records = runRecords(owner);
    await store.insertWorkOrderAndRunAtomic(records);
    const runId = records.run.workflowRunId;
    if (table === "run_events") {
      await db.execute(
        `INSERT INTO run_events (event_id, workflow_run_id, sequence, event_type, node_run_id, created_at, metadata_json) VALUES ($1, $2, 2, 'X', NULL, $3, $4)`,
        [newEngineId("evt"), runId, nowIso(), stored],
      );
    } else if (table === "node_runs") {
      await db.execute(`UPDATE node_runs SET ${column} = $1 WHERE workflow_run_id = $2`, [
        stored,
        runId,
      ]);
    } else {
      // This file's database is its own: the guard against rewriting a run can go.
      await db.execute("DROP TRIGGER IF EXISTS trg_workflow_runs_protect_snapshot_update");
      await db.execute(`UPDATE workflow_runs SET ${column} = $1 WHERE workflow_run_id = $2`, [
        stored,
        runId,
      ]);
    }
    const reads = {
      run: () => store.getRun(runId),
      nodes: () => store.getNodeRuns(runId),
      events: () => store.getEvents(runId),
    };
    await expect(reads[read as keyof typeof reads]()).rejects.toThrow(message);
  });

  it("an approval payload that does not parse names the request", async () => {
    const records = await storedRun(approvalNodes);
    await enterApprovalWithAttempt(records);
    const id = approvalIds.get(records.run.workflowRunId)!;
    await db.execute(
      "UPDATE approval_requests SET payload_json = '{' WHERE approval_request_id = $1",
      [id],
    );
    await expect(store.getApproval(id)).rejects.toThrow(`Corrupt payload_json for ${id}`);
  });
});
