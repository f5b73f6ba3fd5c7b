// Run records for store tests: a company and a draft workflow stored as bare rows (the run's
// foreign keys need them), and a work order with its run and node runs built in memory.
import { newEngineId, newId, nowIso, type AppSqlClient } from "../domain/shared";
import type { InsertWorkOrderAndRun, NodeType, WorkflowDefinition } from "../domain/engine";

export interface RunOwner {
  companyId: string;
  workflowId: string;
  workflowVersionId: string;
}

export async function storeRunOwner(db: AppSqlClient): Promise<RunOwner> {
  const owner = {
    companyId: newId("cmp"),
    workflowId: newId("wf"),
    workflowVersionId: newId("wfv"),
  };
  const now = nowIso();
  await db.runInTransaction(async (tx) => {
    await tx.execute(
      "INSERT INTO companies (company_id, name, owner_display_name, description, created_at, updated_at, schema_version) VALUES ($1, 'Wren Works', 'Aki', NULL, $2, $2, 1)",
      [owner.companyId, now],
    );
    await tx.execute(
      "INSERT INTO workflows (workflow_id, company_id, name, description, lifecycle_status, active_version_id, created_at, updated_at) VALUES ($1, $2, 'Flow', '', 'draft', NULL, $3, $3)",
      [owner.workflowId, owner.companyId, now],
    );
    await tx.execute(
      "INSERT INTO workflow_versions (workflow_version_id, workflow_id, semantic_version, definition_json, version_status, definition_hash, created_at, activated_at, template_source) VALUES ($1, $2, '1.0.0', '{}', 'draft', $3, $4, NULL, NULL)",
      [owner.workflowVersionId, owner.workflowId, "0".repeat(64), now],
    );
  });
  return owner;
}

/** A queued run with one node run per given node; the first is ready, the rest pending. */
export function runRecords(
  owner: RunOwner,
  nodes: [nodeId: string, type: NodeType][] = [
    ["node_start", "start"],
    ["node_end", "end"],
  ],
  idempotencyKey = newEngineId("idem"),
): InsertWorkOrderAndRun {
  const now = nowIso();
  const workOrderId = newEngineId("wo");
  const workflowRunId = newEngineId("run");
  const definition = { nodes: nodes.map(([nodeId, type]) => ({ nodeId, type })) };
  return {
    workOrder: {
      workOrderId,
      companyId: owner.companyId,
      instruction: "書いて",
      workflowId: owner.workflowId,
      workflowVersionId: owner.workflowVersionId,
      workflowRunId,
      requestedBy: "owner",
      createdAt: now,
    },
    run: {
      workflowRunId,
      companyId: owner.companyId,
      workflowId: owner.workflowId,
      workflowVersionId: owner.workflowVersionId,
      workOrderId,
      status: "queued",
      requestedBy: "owner",
      instruction: "書いて",
      input: { topic: "t" },
      output: null,
      executionSnapshot: {
        workflowVersionId: owner.workflowVersionId,
        workflowDefinitionHash: "0".repeat(64),
        workflowDefinition: definition as unknown as WorkflowDefinition,
        agentPins: [],
        approvalPolicy: { requireHumanApprovalForHighRisk: false, notes: "" },
        failurePolicy: { onNodeFailure: "stop", notes: "" },
        capturedAt: now,
      },
      idempotencyKey,
      createdAt: now,
      startedAt: null,
      completedAt: null,
      cancelledAt: null,
      failureCode: null,
      failureMessage: null,
    },
    nodeRuns: nodes.map(([nodeId, nodeType], index) => ({
      nodeRunId: newEngineId("nr"),
      workflowRunId,
      nodeId,
      nodeType,
      agentId: null,
      agentVersionId: null,
      status: index === 0 ? "ready" : "pending",
      input: null,
      output: null,
      attemptCount: 0,
      createdAt: now,
      startedAt: null,
      completedAt: null,
      failureCode: null,
      failureMessage: null,
    })),
    createdEvent: { eventId: newEngineId("evt"), createdAt: now, metadata: { workOrderId } },
  };
}
