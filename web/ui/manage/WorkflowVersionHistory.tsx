// The workflow's versions as buttons, the shown one pressed and the active one starred.
import type { Workflow, WorkflowVersion } from "../../domain/workflows";
import { labelOf, WORKFLOW_VERSION_STATUS_LABELS } from "./page-support";

export interface WorkflowVersionHistoryProps {
  workflow: Workflow;
  versions: readonly WorkflowVersion[];
  shownVersionId: string;
  onShow(version: WorkflowVersion): void;
}

export function WorkflowVersionHistory({
  workflow,
  versions,
  shownVersionId,
  onShow,
}: WorkflowVersionHistoryProps) {
  return (
    <>
      <h3>Version History</h3>
      <div className="version-list">
        {versions.map((version) => (
          <button
            key={version.workflowVersionId}
            type="button"
            aria-pressed={version.workflowVersionId === shownVersionId}
            className={
              version.workflowVersionId === shownVersionId ? "version-active-btn" : undefined
            }
            onClick={() => onShow(version)}
          >
            {`v${version.semanticVersion} · ${labelOf(WORKFLOW_VERSION_STATUS_LABELS, version.versionStatus)}${
              version.workflowVersionId === workflow.activeVersionId ? " ★" : ""
            }`}
          </button>
        ))}
      </div>
    </>
  );
}
