// The shown definition's nodes and edges as lists; on a draft, the buttons and inputs that edit
// the working copy (nodes removed, edges removed, mappings changed or added).
import { useState } from "react";
import type { WorkflowDefinition, WorkflowNode } from "../../domain/workflows";
import {
  addMapping,
  fromSuggestions,
  removeEdge,
  toSuggestions,
  withMapping,
  type AgentKeys,
  type GraphEdit,
} from "./workflow-edits";

export interface WorkflowGraphListsProps {
  definition: WorkflowDefinition;
  canEdit: boolean;
  agentNames: Record<string, string>;
  agentKeys: AgentKeys;
  onDeleteNode(node: WorkflowNode): void;
  /** Applies a graph edit, or shows why it was refused; true when it was applied. */
  edit(make: (current: WorkflowDefinition) => GraphEdit): boolean;
  onDefinitionChange(change: Partial<WorkflowDefinition>): void;
}

export function WorkflowGraphLists({
  definition,
  canEdit,
  agentNames,
  agentKeys,
  onDeleteNode,
  edit,
  onDefinitionChange,
}: WorkflowGraphListsProps) {
  const [newMappings, setNewMappings] = useState<Record<string, { from: string; to: string }>>({});
  const nodeById = new Map(definition.nodes.map((node) => [node.nodeId, node]));
  return (
    <>
      <h3>Nodes</h3>
      <ul className="graph-list">
        {definition.nodes.map((node) => (
          <li key={node.nodeId}>
            <code>{node.nodeId}</code>
            {` · ${node.type} · ${node.label}`}
            {node.type === "agent" && (
              <span title={`${node.agentId}@${node.agentVersionId}`}>
                {" → agent "}
                {agentNames[node.agentId] ?? `${node.agentId}@${node.agentVersionId}`}
              </span>
            )}
            {canEdit && (node.type === "agent" || node.type === "human_approval") && (
              <button
                type="button"
                aria-label={`ノード ${node.nodeId} を削除`}
                onClick={() => onDeleteNode(node)}
              >
                削除
              </button>
            )}
          </li>
        ))}
      </ul>

      <h3>Edges</h3>
      <ul className="graph-list edges">
        {definition.edges.map((edge) => {
          const fromKeys = fromSuggestions(nodeById.get(edge.fromNodeId), definition, agentKeys);
          const toKeys = toSuggestions(nodeById.get(edge.toNodeId), definition, agentKeys);
          const listId = (side: string) => `keys-${side}-${edge.edgeId}`;
          const pending = newMappings[edge.edgeId] ?? { from: "", to: "" };
          const setPending = (change: Partial<typeof pending>) =>
            setNewMappings((current) => ({ ...current, [edge.edgeId]: { ...pending, ...change } }));
          const changeRow = (index: number, change: Partial<{ fromKey: string; toKey: string }>) =>
            onDefinitionChange(
              withMapping(
                definition,
                edge.edgeId,
                edge.mapping.map((pair, i) => (i === index ? { ...pair, ...change } : pair)),
              ),
            );
          return (
            <li key={edge.edgeId} className="edge-item">
              <div>
                {`${edge.fromNodeId} → ${edge.toNodeId}`}
                {edge.label && ` (${edge.label})`}
                {canEdit && (
                  <button
                    type="button"
                    aria-label={`エッジ ${edge.edgeId} を削除`}
                    onClick={() => edit((current) => removeEdge(current, edge.edgeId))}
                  >
                    削除
                  </button>
                )}
              </div>
              <div className="mapping-rows">
                {edge.mapping.length === 0 && !canEdit && (
                  <span className="muted">マッピングなし</span>
                )}
                {edge.mapping.map((pair, index) =>
                  canEdit ? (
                    <div key={index} className="mapping-row">
                      <input
                        aria-label={`${edge.edgeId} のマッピング ${index + 1} の fromKey`}
                        list={listId("from")}
                        value={pair.fromKey}
                        onChange={(event) => changeRow(index, { fromKey: event.target.value })}
                      />
                      →
                      <input
                        aria-label={`${edge.edgeId} のマッピング ${index + 1} の toKey`}
                        list={listId("to")}
                        value={pair.toKey}
                        onChange={(event) => changeRow(index, { toKey: event.target.value })}
                      />
                      <button
                        type="button"
                        aria-label={`${edge.edgeId} のマッピング ${index + 1} を削除`}
                        onClick={() =>
                          onDefinitionChange(
                            withMapping(
                              definition,
                              edge.edgeId,
                              edge.mapping.filter((_, i) => i !== index),
                            ),
                          )
                        }
                      >
                        削除
                      </button>
                    </div>
                  ) : (
                    <div key={index}>
                      <code>{pair.fromKey}</code> → <code>{pair.toKey}</code>
                    </div>
                  ),
                )}
                {canEdit && (
                  <div className="mapping-row">
                    <datalist id={listId("from")}>
                      {fromKeys.map((key) => (
                        <option key={key} value={key} />
                      ))}
                    </datalist>
                    <datalist id={listId("to")}>
                      {toKeys.map((key) => (
                        <option key={key} value={key} />
                      ))}
                    </datalist>
                    <input
                      aria-label={`${edge.edgeId} の fromKey`}
                      list={listId("from")}
                      placeholder={fromKeys[0] ?? "自由入力"}
                      value={pending.from}
                      onChange={(event) => setPending({ from: event.target.value })}
                    />
                    →
                    <input
                      aria-label={`${edge.edgeId} の toKey`}
                      list={listId("to")}
                      placeholder={toKeys[0] ?? "自由入力"}
                      value={pending.to}
                      onChange={(event) => setPending({ to: event.target.value })}
                    />
                    <button
                      type="button"
                      onClick={() => {
                        if (
                          edit((current) =>
                            addMapping(current, edge.edgeId, pending.from, pending.to),
                          )
                        ) {
                          setPending({ from: "", to: "" });
                        }
                      }}
                    >
                      マッピング追加
                    </button>
                  </div>
                )}
              </div>
            </li>
          );
        })}
      </ul>
    </>
  );
}
