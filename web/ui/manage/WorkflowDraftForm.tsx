// The form that edits a draft's working copy: its name, purpose and contracts, and tools that add
// agent nodes, approval nodes and edges. "保存" hands the working copy to the page.
import { useState, type FormEvent } from "react";
import type { ContractField } from "../../domain/agents";
import type { WorkflowDefinition } from "../../domain/workflows";
import { ContractFieldsEditor } from "./ContractFieldsEditor";
import {
  addAgentNode,
  addApprovalNode,
  addEdge,
  type AgentOption,
  type GraphEdit,
} from "./workflow-edits";

export interface WorkflowDraftFormProps {
  semanticVersion: string;
  definition: WorkflowDefinition;
  inputFields: ContractField[];
  outputFields: ContractField[];
  options: readonly AgentOption[];
  chosenAgent: string;
  edgeFrom: string;
  edgeTo: string;
  busy: boolean;
  onChooseAgent(agentId: string): void;
  onEdgeFromChange(nodeId: string): void;
  onEdgeToChange(nodeId: string): void;
  onDefinitionChange(change: Partial<WorkflowDefinition>): void;
  onContractChange(side: "input" | "output", fields: ContractField[]): void;
  /** Applies a graph edit, or shows why it was refused; true when it was applied. */
  edit(make: (current: WorkflowDefinition) => GraphEdit): boolean;
  onSave(event: FormEvent): void;
}

export function WorkflowDraftForm({
  semanticVersion,
  definition,
  inputFields,
  outputFields,
  options,
  chosenAgent,
  edgeFrom,
  edgeTo,
  busy,
  onChooseAgent,
  onEdgeFromChange,
  onEdgeToChange,
  onDefinitionChange,
  onContractChange,
  edit,
  onSave,
}: WorkflowDraftFormProps) {
  const [approvalTitle, setApprovalTitle] = useState("承認");
  const nodeChoices = definition.nodes.map((node) => (
    <option key={node.nodeId} value={node.nodeId}>
      {`${node.nodeId} (${node.type})`}
    </option>
  ));
  return (
    <form
      className="manage-form"
      aria-label={`下書きの編集（v${semanticVersion}）`}
      onSubmit={onSave}
    >
      <h3>{`下書きの編集（v${semanticVersion}）`}</h3>
      <label className="field">
        <span>定義名</span>
        <input
          required
          value={definition.name}
          onChange={(event) => onDefinitionChange({ name: event.target.value })}
        />
      </label>
      <label className="field">
        <span>目的</span>
        <textarea
          required
          rows={2}
          value={definition.purpose}
          onChange={(event) => onDefinitionChange({ purpose: event.target.value })}
        />
      </label>
      <ContractFieldsEditor
        heading="手順の入力項目"
        fields={inputFields}
        onChange={(fields) => onContractChange("input", fields)}
      />
      <ContractFieldsEditor
        heading="手順の出力項目"
        fields={outputFields}
        onChange={(fields) => onContractChange("output", fields)}
      />
      <div className="graph-tools">
        <div className="graph-tool">
          <h4>Agent ノード追加</h4>
          <label>
            勤務中のAI社員
            <select
              value={chosenAgent}
              disabled={options.length === 0}
              onChange={(event) => onChooseAgent(event.target.value)}
            >
              {options.length === 0 && <option value="">（勤務中の社員なし）</option>}
              {options.map((option) => (
                <option key={option.agentId} value={option.agentId}>
                  {option.label}
                </option>
              ))}
            </select>
          </label>
          <button
            type="button"
            onClick={() =>
              edit((current) =>
                addAgentNode(
                  current,
                  options.find((option) => option.agentId === chosenAgent),
                ),
              )
            }
          >
            Agent ノード追加
          </button>
        </div>
        <div className="graph-tool">
          <h4>Human approval ノード追加</h4>
          <label>
            タイトル
            <input
              maxLength={160}
              value={approvalTitle}
              onChange={(event) => setApprovalTitle(event.target.value)}
            />
          </label>
          <button
            type="button"
            onClick={() => edit((current) => addApprovalNode(current, approvalTitle))}
          >
            承認ノード追加
          </button>
        </div>
        <div className="graph-tool">
          <h4>エッジ追加</h4>
          <label>
            From
            <select value={edgeFrom} onChange={(event) => onEdgeFromChange(event.target.value)}>
              {nodeChoices}
            </select>
          </label>
          <label>
            To
            <select value={edgeTo} onChange={(event) => onEdgeToChange(event.target.value)}>
              {nodeChoices}
            </select>
          </label>
          <button
            type="button"
            onClick={() => edit((current) => addEdge(current, edgeFrom, edgeTo))}
          >
            エッジ追加
          </button>
        </div>
      </div>
      <button type="submit" disabled={busy}>
        保存
      </button>
    </form>
  );
}
