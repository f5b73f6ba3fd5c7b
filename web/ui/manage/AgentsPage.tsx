// The agent roster: every AI employee of the company, and a form to add one by hand as a draft.
import { useCallback, useEffect, useState, type FormEvent } from "react";
import "../../styles/manage.css";
import { AGENT_LIFECYCLE_LABELS, type Agent, type Department } from "../../domain/agents";
import { trimText } from "../../domain/shared";
import { agentDisplayLabel, dedupeGuidedAgents, roleLabelFor } from "../office/agent-labels";
import { useServices } from "../shell/services";
import { usePageActions } from "../shared/page-actions";
import { DepartmentSelect, departmentLabel, formatTime, ListPage, Pair } from "./page-support";
import { useLookWords } from "../shell/look-words";

export interface AgentsPageProps {
  companyId: string;
  onOpenAgent(agentId: string): void;
  onBack(): void;
}

const ROLE_KEY_PATTERN = /^[a-z][a-z0-9_]*$/;
export const ROLE_KEY_HINT = "役割IDは英小文字で始め、英小文字・数字・_ だけで書いてください。";

export default function AgentsPage({ companyId, onOpenAgent, onBack }: AgentsPageProps) {
  const say = useLookWords();
  const services = useServices();
  const operation = usePageActions();
  const [agents, setAgents] = useState<Agent[] | null>(null);
  const [formOpen, setFormOpen] = useState(false);
  const [displayName, setDisplayName] = useState("");
  const [department, setDepartment] = useState<Department>("content");
  const [roleKey, setRoleKey] = useState("custom_role");
  const [roleText, setRoleText] = useState("");
  const { run } = operation;

  const load = useCallback(
    () =>
      run(async () => {
        setAgents(await (await services.getAgentService()).listByCompany(companyId));
      }),
    [run, services, companyId],
  );
  useEffect(() => void load(), [load]);

  const create = async (event: FormEvent) => {
    event.preventDefault();
    if (!ROLE_KEY_PATTERN.test(trimText(roleKey))) {
      operation.setError(ROLE_KEY_HINT);
      return;
    }
    let createdId = "";
    const done = await run(async () => {
      const role = trimText(roleText) || trimText(roleKey).replaceAll("_", " ");
      const created = await (
        await services.getAgentService()
      ).createDraftFromManual({
        companyId,
        displayName,
        department,
        roleKey,
        definition: { name: displayName, department, role },
      });
      createdId = created.agent.agentId;
    });
    if (!done) return;
    setFormOpen(false);
    setDisplayName("");
    setRoleText("");
    setRoleKey("custom_role");
    await load();
    onOpenAgent(createdId);
  };

  const shown = agents ? dedupeGuidedAgents(agents) : [];
  return (
    <ListPage
      className="agents-page"
      title="AI社員名簿"
      lead={say("いまいるAI社員の一覧です（上級）。普段はホームの緑ボタンだけで進められます。")}
      operation={operation}
      openFormLabel="手で社員を追加"
      formTitle="手で社員を追加"
      submitLabel="下書きとして追加"
      formOpen={formOpen}
      onToggleForm={() => setFormOpen((open) => !open)}
      onSubmit={(event) => void create(event)}
      onReload={() => void load()}
      onBack={onBack}
      fields={
        <>
          <label className="field">
            <span>表示名</span>
            <input
              required
              maxLength={120}
              value={displayName}
              onChange={(event) => setDisplayName(event.target.value)}
            />
          </label>
          <DepartmentSelect value={department} onChange={setDepartment} />
          <label className="field">
            <span>役割ID（上級・英小文字と_）</span>
            <input required value={roleKey} onChange={(event) => setRoleKey(event.target.value)} />
          </label>
          <label className="field">
            <span>役割説明</span>
            <input
              maxLength={200}
              value={roleText}
              onChange={(event) => setRoleText(event.target.value)}
            />
          </label>
        </>
      }
    >
      {agents !== null && shown.length === 0 && (
        <p className="muted">
          社員はまだいません。ホームから「最初のAI社員をつくる」を進めてください。
        </p>
      )}
      <ul className="card-list">
        {shown.map((agent) => (
          <li key={agent.agentId} className="card">
            <div className="card-title">
              <strong>{agentDisplayLabel(agent)}</strong>{" "}
              <span className={`badge lifecycle-${agent.lifecycleStatus}`}>
                {AGENT_LIFECYCLE_LABELS[agent.lifecycleStatus] ?? agent.lifecycleStatus}
              </span>
            </div>
            <dl className="pairs">
              <Pair label="部署">{departmentLabel(agent.department)}</Pair>
              <Pair label="役割">{roleLabelFor(agent.roleKey)}</Pair>
              <Pair label="作成">{formatTime(agent.createdAt)}</Pair>
            </dl>
            <button type="button" onClick={() => onOpenAgent(agent.agentId)}>
              くわしく見る
            </button>
          </li>
        ))}
      </ul>
    </ListPage>
  );
}
