// One agent: its lifecycle, its versions, the definition of the shown version, and the draft
// editor. Active and past versions are read-only; editing starts from a copy of the active one.
import { useCallback, useEffect, useState, type FormEvent } from "react";
import "../../styles/manage.css";
import {
  AGENT_LIFECYCLE_LABELS,
  AGENT_VERSION_STATUS_LABELS,
  type AgentDetail,
  type AgentService,
  type AgentVersion,
} from "../../domain/agents";
import { useServices } from "../shell/services";
import { formFromDefinition, patchFromForm, type AgentForm } from "./agent-form";
import { ContractFieldsEditor } from "./ContractFieldsEditor";
import { StatusBoxes, usePageActions } from "../shared/page-actions";
import {
  BusyButton,
  DepartmentSelect,
  DetailPlaceholder,
  departmentLabel,
  labelOf,
  Pair,
} from "./page-support";
import { RecordNotFoundError } from "../shared/failure-text";

export interface AgentDetailPageProps {
  agentId: string;
  onBack(): void;
}

/** The draft, else the active version, else the last one. */
function versionToShow(detail: AgentDetail): AgentVersion | undefined {
  const { versions, agent } = detail;
  return (
    versions.find((version) => version.versionStatus === "draft") ??
    versions.find((version) => version.agentVersionId === agent.activeVersionId) ??
    versions.at(-1)
  );
}

const editable = (version: AgentVersion) =>
  version.versionStatus === "draft" || version.versionStatus === "candidate";

const listOr = (items: readonly string[], separator: string, none: string) =>
  items.length > 0 ? items.join(separator) : none;

export default function AgentDetailPage({ agentId, onBack }: AgentDetailPageProps) {
  const services = useServices();
  const operation = usePageActions();
  const { run } = operation;
  const [detail, setDetail] = useState<AgentDetail | null>(null);
  const [shownId, setShownId] = useState<string | null>(null);
  const [form, setForm] = useState<AgentForm | null>(null);

  const show = useCallback(
    (loaded: AgentDetail, version: AgentVersion | undefined, name?: string) => {
      setShownId(version?.agentVersionId ?? null);
      setForm(
        version ? formFromDefinition(version.definition, name ?? loaded.agent.displayName) : null,
      );
    },
    [],
  );

  /** Reads the agent afresh and shows the version the rule picks. */
  const reload = useCallback(
    async (pickName?: (version: AgentVersion) => string) => {
      const loaded = await (await services.getAgentService()).getDetail(agentId);
      if (!loaded) throw new RecordNotFoundError("agent_not_found");
      setDetail(loaded);
      const version = versionToShow(loaded);
      show(loaded, version, version && pickName?.(version));
    },
    [services, agentId, show],
  );
  useEffect(() => void run(() => reload()), [run, reload]);

  if (!detail || !form) {
    return (
      <DetailPlaceholder
        className="agent-detail"
        title="AI社員詳細"
        operation={operation}
        onBack={onBack}
      />
    );
  }

  const { agent, versions } = detail;
  const shown = versions.find((version) => version.agentVersionId === shownId)!;
  const statusLabel = labelOf(AGENT_VERSION_STATUS_LABELS, shown.versionStatus);
  const definition = shown.definition;
  const name = agent.displayName;

  /** A change of the agent's state, then a fresh read; a refused confirmation does nothing. */
  const act = (
    change: (agents: AgentService) => Promise<unknown>,
    message: string | ((result: never) => string),
    confirmText?: string,
    pickName?: (version: AgentVersion) => string,
  ) => {
    if (confirmText && !window.confirm(confirmText)) return;
    void run(async () => {
      const result = await change(await services.getAgentService());
      await reload(pickName);
      operation.setMessage(typeof message === "string" ? message : message(result as never));
    });
  };
  const lifecycleButton = (
    label: string,
    kind: "pause" | "resume" | "restore" | "archive",
    change: (agents: AgentService) => Promise<unknown>,
    confirmText?: string,
  ) => (
    <BusyButton
      operation={operation}
      onClick={() => act(change, `Lifecycle を更新しました（${kind}）`, confirmText)}
    >
      {label}
    </BusyButton>
  );

  const save = (event: FormEvent) => {
    event.preventDefault();
    act(
      (agents) => agents.editDraft(agentId, shown.agentVersionId, patchFromForm(form)),
      "下書きを保存しました",
    );
  };
  const setField = <K extends keyof AgentForm>(key: K, value: AgentForm[K]) =>
    setForm((current) => (current ? { ...current, [key]: value } : current));
  const text = (key: keyof AgentForm, label: string, rows?: number, required = false) => (
    <label className="field">
      <span>{label}</span>
      {rows ? (
        <textarea
          rows={rows}
          required={required}
          value={form[key] as string}
          onChange={(event) => setField(key, event.target.value)}
        />
      ) : (
        <input
          required={required}
          value={form[key] as string}
          onChange={(event) => setField(key, event.target.value)}
        />
      )}
    </label>
  );

  return (
    <section className="agent-detail manage-page">
      <h2>{name}</h2>
      <p className="muted">
        {departmentLabel(agent.department)} / 役割ID: {agent.roleKey} /{" "}
        <span className={`badge lifecycle-${agent.lifecycleStatus}`}>
          {labelOf(AGENT_LIFECYCLE_LABELS, agent.lifecycleStatus)}
        </span>
      </p>
      <StatusBoxes actions={operation} />
      <div className="page-actions">
        {agent.lifecycleStatus === "active" &&
          lifecycleButton(
            "休止する",
            "pause",
            (agents) => agents.pause(agentId),
            `「${name}」を休止しますか？休止中は仕事を任せられません。`,
          )}
        {agent.lifecycleStatus === "paused" &&
          agent.activeVersionId &&
          lifecycleButton("勤務に戻す", "resume", (agents) => agents.resume(agentId))}
        {agent.lifecycleStatus === "archived"
          ? lifecycleButton("保管から復帰（休止）", "restore", (agents) =>
              agents.restoreFromArchive(agentId),
            )
          : lifecycleButton(
              "保管する",
              "archive",
              (agents) => agents.archive(agentId),
              `「${name}」を保管しますか？保管中は仕事を任せられません。`,
            )}
        {shown.versionStatus === "active" && (
          <BusyButton
            operation={operation}
            onClick={() =>
              act(
                (agents) => agents.cloneActiveForEdit(agentId),
                (draft: AgentVersion) =>
                  `勤務中の内容を複製して下書き ${draft.semanticVersion} を作りました`,
                undefined,
                (version) => version.definition.name,
              )
            }
          >
            勤務中の内容を編集用に複製
          </BusyButton>
        )}
        <button type="button" onClick={onBack}>
          一覧へ戻る
        </button>
      </div>

      <h3>版の履歴</h3>
      <div className="version-list">
        {versions.map((version) => (
          <button
            key={version.agentVersionId}
            type="button"
            aria-pressed={version.agentVersionId === shownId}
            className={version.agentVersionId === shownId ? "version-active-btn" : undefined}
            onClick={() => show(detail, version)}
          >
            {`v${version.semanticVersion} · ${labelOf(AGENT_VERSION_STATUS_LABELS, version.versionStatus)}${
              version.agentVersionId === agent.activeVersionId ? " ★" : ""
            }`}
          </button>
        ))}
      </div>

      <h3>{`定義（${statusLabel} / v${shown.semanticVersion}）`}</h3>
      <dl className="pairs">
        <Pair label="識別番号">{`${shown.definitionHash.slice(0, 16)}…`}</Pair>
        <Pair label="得意なこと">{listOr(definition.skills, ", ", "（なし）")}</Pair>
        <Pair label="参照する知識">{listOr(definition.knowledgeRefs, ", ", "（なし）")}</Pair>
        <Pair label="使える道具">
          {listOr(definition.toolPermissions, ", ", "（空・権限なし）")}
        </Pair>
        <Pair label="品質のルール">{listOr(definition.qualityRules, " / ", "（なし）")}</Pair>
        <Pair label="評価の目安">{listOr(definition.evaluationMetrics, ", ", "（なし）")}</Pair>
      </dl>

      {editable(shown) ? (
        <form className="manage-form" aria-label="下書きの編集" onSubmit={save}>
          <h3>下書きの編集</h3>
          {text("displayName", "表示名", undefined, true)}
          {text("name", "定義名", undefined, true)}
          <DepartmentSelect
            value={form.department}
            onChange={(department) => setField("department", department)}
          />
          {text("role", "役割", undefined, true)}
          {text("purpose", "目的", 2, true)}
          {text("responsibilities", "責任（改行区切り）", 3, true)}
          {text("instructions", "Instructions", 5, true)}
          {text("skills", "得意なこと（カンマ区切り）")}
          {text("knowledgeRefs", "参照する知識（カンマ区切り）")}
          {text("toolPermissions", "Tool permissions（カンマ区切り・空推奨）")}
          {text("qualityRules", "品質のルール（改行区切り）", 2)}
          {text("evaluationMetrics", "Evaluation metrics（カンマ区切り）")}
          <ContractFieldsEditor
            heading="Input Contract"
            fields={form.inputFields}
            onChange={(fields) => setField("inputFields", fields)}
          />
          <ContractFieldsEditor
            heading="Output Contract"
            fields={form.outputFields}
            onChange={(fields) => setField("outputFields", fields)}
          />
          <div className="page-actions">
            <button type="submit" disabled={operation.busy}>
              保存
            </button>
            <BusyButton
              operation={operation}
              onClick={() =>
                act(
                  (agents) => agents.activate(agentId, shown.agentVersionId),
                  "正式に採用しました",
                )
              }
            >
              正式採用する
            </BusyButton>
          </div>
        </form>
      ) : (
        <div className="readonly-definition">
          <h3>読み取り専用の定義</h3>
          <p className="muted">
            {
              "勤務中／過去版の内容は直接編集できません。「勤務中の内容を編集用に複製」で 下書きを作成してください。"
            }
          </p>
          <pre className="handoff-pre">{definition.instructions}</pre>
        </div>
      )}
    </section>
  );
}
