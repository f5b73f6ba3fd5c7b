// One workflow: loads it with the company's agents, keeps the working copy of a draft, and lays
// out its versions, diagram, graph lists, last check and draft form. Edits change the working
// copy only; "保存" stores it.
import { useCallback, useEffect, useMemo, useState, type FormEvent } from "react";
import "../../styles/manage.css";
import { fieldsToSchema, schemaToFields, type ContractField } from "../../domain/agents";
import type {
  WorkflowDefinition,
  WorkflowDetail,
  WorkflowNode,
  WorkflowVersion,
} from "../../domain/workflows";
import { useServices } from "../shell/services";
import {
  agentBoxLabels,
  issuesByElement,
  WorkflowDiagram,
} from "../workflow-diagram/WorkflowDiagram";
import { StatusBoxes, usePageActions } from "../shared/page-actions";
import { BusyButton, DetailPlaceholder, labelOf, WORKFLOW_LIFECYCLE_LABELS } from "./page-support";
import { WorkflowCheckPanel, type WorkflowCheck } from "./WorkflowCheckPanel";
import { WorkflowDraftForm } from "./WorkflowDraftForm";
import { WorkflowGraphLists } from "./WorkflowGraphLists";
import { WorkflowVersionHistory } from "./WorkflowVersionHistory";
import {
  keysOfSchemas,
  removeNode,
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
  const [checked, setChecked] = useState<WorkflowCheck | null>(null);
  const [options, setOptions] = useState<AgentOption[]>([]);
  const [agentNames, setAgentNames] = useState<Record<string, string>>({});
  const [agentKeys, setAgentKeys] = useState<AgentKeys>(new Map());
  const [chosenAgent, setChosenAgent] = useState("");
  const [edgeFrom, setEdgeFrom] = useState("");
  const [edgeTo, setEdgeTo] = useState("");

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
  const diagramLabels = useMemo(
    () => agentBoxLabels(definition, (agentId) => agentNames[agentId]),
    [definition, agentNames],
  );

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

      <WorkflowVersionHistory
        workflow={workflow}
        versions={versions}
        shownVersionId={versionId}
        onShow={(version) => {
          setMessage(null);
          showVersion(version);
        }}
      />

      <h3>Diagram</h3>
      <WorkflowDiagram
        definition={definition}
        labels={diagramLabels}
        issues={checked ? issuesByElement(checked.validation.issues) : undefined}
        title={`${workflow.name} の流れ図`}
      />

      <WorkflowGraphLists
        definition={definition}
        canEdit={canEdit}
        agentNames={agentNames}
        agentKeys={agentKeys}
        onDeleteNode={deleteNode}
        edit={edit}
        onDefinitionChange={setDefinition}
      />

      {checked && <WorkflowCheckPanel checked={checked} />}

      {canEdit ? (
        <WorkflowDraftForm
          semanticVersion={shown.semanticVersion}
          definition={definition}
          inputFields={working.inputFields}
          outputFields={working.outputFields}
          options={options}
          chosenAgent={chosenAgent}
          edgeFrom={edgeFrom}
          edgeTo={edgeTo}
          busy={operation.busy}
          onChooseAgent={setChosenAgent}
          onEdgeFromChange={setEdgeFrom}
          onEdgeToChange={setEdgeTo}
          onDefinitionChange={setDefinition}
          onContractChange={setContract}
          edit={edit}
          onSave={save}
        />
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
