// One workflow: its versions, checks and preview, the diagram, and the form-based graph editor
// for a draft. Edits change a working copy only; "保存" stores it.
import { useCallback, useEffect, useMemo, useState, type FormEvent } from "react";
import "../../styles/manage.css";
import { fieldsToSchema, schemaToFields, type ContractField } from "../../domain/agents";
import type {
  GraphValidation,
  WorkflowDefinition,
  WorkflowDetail,
  WorkflowNode,
  WorkflowPreview,
  WorkflowVersion,
} from "../../domain/workflows";
import { useServices } from "../shell/services";
import { issuesByElement, WorkflowDiagram } from "../workflow-diagram/WorkflowDiagram";
import { ContractFieldsEditor } from "./ContractFieldsEditor";
import { StatusBoxes, usePageActions } from "../shared/page-actions";
import {
  BusyButton,
  DetailPlaceholder,
  labelOf,
  WORKFLOW_LIFECYCLE_LABELS,
  WORKFLOW_VERSION_STATUS_LABELS,
} from "./page-support";
import {
  addAgentNode,
  addApprovalNode,
  addEdge,
  addMapping,
  fromSuggestions,
  keysOfSchemas,
  removeEdge,
  removeNode,
  toSuggestions,
  withMapping,
  type AgentKeys,
  type AgentOption,
  type GraphEdit,
} from "./workflow-edits";
import { RecordNotFoundError } from "../shared/failure-text";

export interface WorkflowDetailPageProps {
  workflowId: string;
  companyId: string;
  onBack(): void;
}

const editable = (version: WorkflowVersion) =>
  version.versionStatus === "draft" || version.versionStatus === "candidate";

/** The draft, else the active version, else the last one. */
function versionToShow(detail: WorkflowDetail): WorkflowVersion | undefined {
  const { versions, workflow } = detail;
  return (
    versions.find((version) => version.versionStatus === "draft") ??
    versions.find((version) => version.workflowVersionId === workflow.activeVersionId) ??
    versions.at(-1)
  );
}

interface Working {
  versionId: string;
  definition: WorkflowDefinition;
  inputFields: ContractField[];
  outputFields: ContractField[];
}

const workingOf = (version: WorkflowVersion): Working => {
  const definition = structuredClone(version.definition);
  return {
    versionId: version.workflowVersionId,
    definition,
    inputFields: schemaToFields(definition.inputSchema),
    outputFields: schemaToFields(definition.outputSchema),
  };
};

interface Checked {
  validation: GraphValidation;
  preview: WorkflowPreview;
}

export default function WorkflowDetailPage({
  workflowId,
  companyId,
  onBack,
}: WorkflowDetailPageProps) {
  const services = useServices();
  const operation = usePageActions();
  const { run, setError, setMessage } = operation;
  const [detail, setDetail] = useState<WorkflowDetail | null>(null);
  const [working, setWorking] = useState<Working | null>(null);
  const [checked, setChecked] = useState<Checked | null>(null);
  const [options, setOptions] = useState<AgentOption[]>([]);
  const [agentNames, setAgentNames] = useState<Record<string, string>>({});
  const [agentKeys, setAgentKeys] = useState<AgentKeys>(new Map());
  const [chosenAgent, setChosenAgent] = useState("");
  const [approvalTitle, setApprovalTitle] = useState("承認");
  const [edgeFrom, setEdgeFrom] = useState("");
  const [edgeTo, setEdgeTo] = useState("");
  const [newMappings, setNewMappings] = useState<Record<string, { from: string; to: string }>>({});

  const showVersion = useCallback((version: WorkflowVersion | undefined) => {
    setWorking(version ? workingOf(version) : null);
    setChecked(null);
    const nodes = version?.definition.nodes ?? [];
    setEdgeFrom(nodes[0]?.nodeId ?? "");
    setEdgeTo((nodes[1] ?? nodes[0])?.nodeId ?? "");
  }, []);

  const reload = useCallback(
    async (pick?: (loaded: WorkflowDetail) => WorkflowVersion | undefined) => {
      const loaded = await (await services.getWorkflowService()).getDetail(workflowId);
      if (!loaded) throw new RecordNotFoundError("workflow_not_found");
      const agentService = await services.getAgentService();
      const agents = await agentService.listByCompany(companyId);
      const nextOptions: AgentOption[] = [];
      const keys = new Map<string, { input: string[]; output: string[] }>();
      for (const agent of agents) {
        if (agent.lifecycleStatus !== "active" || !agent.activeVersionId) continue;
        nextOptions.push({
          agentId: agent.agentId,
          agentVersionId: agent.activeVersionId,
          label: `${agent.displayName} (${agent.activeVersionId})`,
        });
        for (const version of (await agentService.getDetail(agent.agentId))?.versions ?? []) {
          keys.set(
            version.agentVersionId,
            keysOfSchemas(version.definition.inputSchema, version.definition.outputSchema),
          );
        }
      }
      setDetail(loaded);
      setAgentNames(Object.fromEntries(agents.map((agent) => [agent.agentId, agent.displayName])));
      setOptions(nextOptions);
      setAgentKeys(keys);
      setChosenAgent((current) =>
        nextOptions.some((option) => option.agentId === current)
          ? current
          : (nextOptions[0]?.agentId ?? ""),
      );
      showVersion((pick ?? versionToShow)(loaded));
    },
    [services, workflowId, companyId, showVersion],
  );
  useEffect(() => void run(() => reload()), [run, reload]);

  const shown = detail?.versions.find(
    (version) => version.workflowVersionId === working?.versionId,
  );
  const canEdit = shown ? editable(shown) : false;
  const definition = canEdit ? working?.definition : shown?.definition;
  const diagramLabels = useMemo(() => {
    const labels: Record<string, string> = {};
    for (const node of definition?.nodes ?? []) {
      if (node.type === "agent" && agentNames[node.agentId])
        labels[node.nodeId] = agentNames[node.agentId]!;
    }
    return labels;
  }, [definition, agentNames]);

  if (!detail || !shown || !working || !definition) {
    return (
      <DetailPlaceholder
        className="workflow-detail"
        title="ワークフロー詳細"
        operation={operation}
        onBack={onBack}
      />
    );
  }

  const { workflow, versions } = detail;
  const nodeById = new Map(definition.nodes.map((node) => [node.nodeId, node]));
  const versionId = shown.workflowVersionId;

  /** Applies a graph edit to the working copy, or shows why it was refused. */
  const edit = (make: (current: WorkflowDefinition) => GraphEdit) => {
    setError(null);
    setMessage(null);
    try {
      const result = make(working.definition);
      setWorking({ ...working, definition: result.definition });
      setMessage(result.message);
      return true;
    } catch (refused) {
      setError(refused instanceof Error ? refused.message : String(refused));
      return false;
    }
  };
  const setDefinition = (change: Partial<WorkflowDefinition>) =>
    setWorking({ ...working, definition: { ...working.definition, ...change } });
  const setContract = (side: "input" | "output", fields: ContractField[]) =>
    setWorking({
      ...working,
      [`${side}Fields`]: fields,
      definition: { ...working.definition, [`${side}Schema`]: fieldsToSchema(fields) },
    });

  const deleteNode = (node: WorkflowNode) => {
    if (
      node.type !== "start" &&
      node.type !== "end" &&
      !window.confirm(
        `ノード ${node.nodeId}（${node.type}）を削除しますか？関連エッジも削除されます。`,
      )
    ) {
      return;
    }
    edit((current) => removeNode(current, node));
  };

  const workflows = () => services.getWorkflowService();
  const copyFromActive = () =>
    void run(async () => {
      const copied = await (await workflows()).createDraftFromVersion(workflowId, versionId);
      const draft = copied.versions.find((version) => version.versionStatus === "draft");
      await reload((loaded) =>
        loaded.versions.find((version) => version.workflowVersionId === draft?.workflowVersionId),
      );
      setMessage(`有効版から下書き v${draft?.semanticVersion} を複製しました`);
    });
  const validate = () =>
    void run(async () => {
      const result = await (await workflows()).validateVersion(workflowId, versionId);
      setChecked({ validation: result.validation, preview: result.preview });
      setMessage(result.validation.ok ? "検証 OK" : "検証で問題が見つかりました");
    });
  const activate = () =>
    void run(async () => {
      await (await workflows()).activate(workflowId, versionId);
      await reload();
      setMessage("仕事の手順を有効にしました");
    });
  const save = (event: FormEvent) => {
    event.preventDefault();
    void run(async () => {
      await (
        await workflows()
      ).editDraft(workflowId, versionId, {
        name: workflow.name,
        definition: working.definition,
      });
      await reload();
      setMessage("下書きを保存しました");
    });
  };

  const nodeChoices = definition.nodes.map((node) => (
    <option key={node.nodeId} value={node.nodeId}>
      {`${node.nodeId} (${node.type})`}
    </option>
  ));

  return (
    <section className="workflow-detail manage-page">
      <h2>{workflow.name}</h2>
      <p className="muted">
        <span className={`badge lifecycle-${workflow.lifecycleStatus}`}>
          {labelOf(WORKFLOW_LIFECYCLE_LABELS, workflow.lifecycleStatus)}
        </span>
        {workflow.description && ` — ${workflow.description}`}
      </p>
      <StatusBoxes actions={operation} />
      <div className="page-actions">
        {shown.versionStatus === "active" && (
          <BusyButton operation={operation} onClick={copyFromActive}>
            有効版から下書きを複製
          </BusyButton>
        )}
        <BusyButton operation={operation} onClick={validate}>
          検証
        </BusyButton>
        {canEdit && (
          <BusyButton operation={operation} onClick={activate}>
            有効にする
          </BusyButton>
        )}
        <button type="button" onClick={onBack}>
          一覧へ戻る
        </button>
      </div>

      <h3>Version History</h3>
      <div className="version-list">
        {versions.map((version) => (
          <button
            key={version.workflowVersionId}
            type="button"
            aria-pressed={version.workflowVersionId === versionId}
            className={version.workflowVersionId === versionId ? "version-active-btn" : undefined}
            onClick={() => {
              setMessage(null);
              showVersion(version);
            }}
          >
            {`v${version.semanticVersion} · ${labelOf(WORKFLOW_VERSION_STATUS_LABELS, version.versionStatus)}${
              version.workflowVersionId === workflow.activeVersionId ? " ★" : ""
            }`}
          </button>
        ))}
      </div>

      <h3>Diagram</h3>
      <WorkflowDiagram
        definition={definition}
        labels={diagramLabels}
        issues={checked ? issuesByElement(checked.validation.issues) : undefined}
        title={`${workflow.name} の流れ図`}
      />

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
                onClick={() => deleteNode(node)}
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
            setDefinition(
              withMapping(
                working.definition,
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
                          setDefinition(
                            withMapping(
                              working.definition,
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

      {checked && (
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
      )}

      {canEdit ? (
        <form
          className="manage-form"
          aria-label={`下書きの編集（v${shown.semanticVersion}）`}
          onSubmit={save}
        >
          <h3>{`下書きの編集（v${shown.semanticVersion}）`}</h3>
          <label className="field">
            <span>定義名</span>
            <input
              required
              value={definition.name}
              onChange={(event) => setDefinition({ name: event.target.value })}
            />
          </label>
          <label className="field">
            <span>目的</span>
            <textarea
              required
              rows={2}
              value={definition.purpose}
              onChange={(event) => setDefinition({ purpose: event.target.value })}
            />
          </label>
          <ContractFieldsEditor
            heading="手順の入力項目"
            fields={working.inputFields}
            onChange={(fields) => setContract("input", fields)}
          />
          <ContractFieldsEditor
            heading="手順の出力項目"
            fields={working.outputFields}
            onChange={(fields) => setContract("output", fields)}
          />
          <div className="graph-tools">
            <div className="graph-tool">
              <h4>Agent ノード追加</h4>
              <label>
                勤務中のAI社員
                <select
                  value={chosenAgent}
                  disabled={options.length === 0}
                  onChange={(event) => setChosenAgent(event.target.value)}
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
                <select value={edgeFrom} onChange={(event) => setEdgeFrom(event.target.value)}>
                  {nodeChoices}
                </select>
              </label>
              <label>
                To
                <select value={edgeTo} onChange={(event) => setEdgeTo(event.target.value)}>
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
          <button type="submit" disabled={operation.busy}>
            保存
          </button>
        </form>
      ) : (
        <div className="readonly-definition">
          <h3>読み取り専用</h3>
          <p className="muted">
            {
              "有効版／過去版の定義は直接編集できません。「有効版から下書きを複製」で 編集用の下書きを作成してください。"
            }
          </p>
        </div>
      )}
    </section>
  );
}
