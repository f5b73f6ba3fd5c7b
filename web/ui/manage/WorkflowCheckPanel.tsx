// What the last check of the shown version found: the preview of its steps and pins, and the
// graph validation's issues and order.
import type { GraphValidation, WorkflowPreview } from "../../domain/workflows";

export interface WorkflowCheck {
  validation: GraphValidation;
  preview: WorkflowPreview;
}

export function WorkflowCheckPanel({ checked }: { checked: WorkflowCheck }) {
  return (
    <>
      <h3>Preview</h3>
      <p>
        Overall: <strong>{checked.preview.overall}</strong>
        {` · v${checked.preview.semanticVersion}`}
      </p>
      <ol className="graph-list">
        {checked.preview.steps.map((step) => (
          <li key={step.order}>{`${step.order}. [${step.kind}] ${step.label}`}</li>
        ))}
      </ol>
      {checked.preview.dependencies.length > 0 && (
        <>
          <h4>Agent dependencies</h4>
          <ul>
            {checked.preview.dependencies.map((pin) => (
              <li key={pin.nodeId}>{`${pin.label}: ${pin.status} — ${pin.detail}`}</li>
            ))}
          </ul>
        </>
      )}
      <h3>Validation</h3>
      <p>{checked.validation.ok ? "OK" : "Issues found"}</p>
      <ul className="validation-issues">
        {checked.validation.issues.map((issue, index) => (
          <li key={index}>
            {`[${issue.code}] ${issue.message}`}
            {issue.path && ` (${issue.path})`}
          </li>
        ))}
      </ul>
      {checked.validation.topologicalOrder.length > 0 && (
        <p className="muted">{`Topo: ${checked.validation.topologicalOrder.join(" → ")}`}</p>
      )}
    </>
  );
}
