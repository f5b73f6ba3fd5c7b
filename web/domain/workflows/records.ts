// Checks of records read back from storage, by the same rules as the records written.
import { isJsonObject, normalizeWorkflowDefinition, requiredField } from "./definition";
import { WorkflowValidationError } from "./errors";
import {
  WORKFLOW_LIFECYCLE_STATUSES,
  WORKFLOW_LIMITS as LIMITS,
  WORKFLOW_VERSION_STATUSES,
  type Workflow,
  type WorkflowLifecycleStatus,
  type WorkflowVersion,
  type WorkflowVersionStatus,
} from "./workflow";

const TIME_MAX = 64;

/** The trimmed workflow name: "name is required" when blank, and at most 160 characters. */
export function checkWorkflowName(value: unknown): string {
  return requiredField(value, "name", LIMITS.name);
}

export function checkWorkflowRecord(value: unknown): Workflow {
  if (!isJsonObject(value)) throw new WorkflowValidationError("invalid workflow record");
  const status = value.lifecycleStatus as WorkflowLifecycleStatus;
  if (!WORKFLOW_LIFECYCLE_STATUSES.includes(status)) {
    throw new WorkflowValidationError("invalid lifecycleStatus");
  }
  return {
    workflowId: requiredField(value.workflowId, "workflowId", LIMITS.id),
    companyId: requiredField(value.companyId, "companyId", LIMITS.id),
    name: checkWorkflowName(value.name),
    description: typeof value.description === "string" ? value.description : "",
    lifecycleStatus: status,
    activeVersionId:
      value.activeVersionId === null
        ? null
        : requiredField(value.activeVersionId, "activeVersionId", LIMITS.id),
    createdAt: requiredField(value.createdAt, "createdAt", TIME_MAX),
    updatedAt: requiredField(value.updatedAt, "updatedAt", TIME_MAX),
    schemaVersion: 1,
  };
}

/** A `workflow_versions` row as a record; its definition is parsed and normalised. */
export function workflowVersionFromRow(row: Record<string, unknown>): WorkflowVersion {
  const id = row.workflow_version_id;
  let definition;
  try {
    definition = normalizeWorkflowDefinition(JSON.parse(String(row.definition_json)));
  } catch (error) {
    throw new Error(`Corrupt workflow definition JSON for ${String(id)}: ${String(error)}`);
  }
  const status = row.version_status as WorkflowVersionStatus;
  if (!WORKFLOW_VERSION_STATUSES.includes(status)) {
    throw new WorkflowValidationError("invalid versionStatus");
  }
  return {
    workflowVersionId: String(id),
    workflowId: String(row.workflow_id),
    semanticVersion: String(row.semantic_version),
    definition,
    versionStatus: status,
    definitionHash: String(row.definition_hash),
    createdAt: String(row.created_at),
    activatedAt: typeof row.activated_at === "string" ? row.activated_at : null,
    templateSource: typeof row.template_source === "string" ? row.template_source : null,
  };
}
