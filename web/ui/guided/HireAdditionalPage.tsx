// Hiring a further employee in another role, up to the company's limit of five.
import { useState, type FormEvent, type ReactNode } from "react";
import type { Agent } from "../../domain/agents";
import { ADDITIONAL_ROLES, additionalEmployeeInput } from "../../domain/ai/hire-templates";
import "../../styles/office.css";
import { ErrorLine } from "./page-parts";
import { AGENT_LIMIT } from "./state";
import { useHiring } from "./use-hiring";
import { useLookWords } from "../shell/look-words";

export interface HireAdditionalPageProps {
  companyId: string;
  theme: string | null;
  onHired(agent: Agent): void;
  onCancel(): void;
}

export default function HireAdditionalPage(props: HireAdditionalPageProps) {
  const say = useLookWords();
  const { companyId, onHired, onCancel } = props;
  const [role, setRole] = useState(ADDITIONAL_ROLES[0]!);
  const [name, setName] = useState(ADDITIONAL_ROLES[0]!.label);
  const theme = props.theme?.trim() ?? "";
  const { agents, error, busy, ...hiring } = useHiring(companyId, onHired);
  const hire = (event: FormEvent) =>
    hiring.hire(
      event,
      () => additionalEmployeeInput(companyId, role, name, theme),
      "採用に失敗しました。もう一度試してください。",
    );

  const heading = <h2 id="hire-more-heading">もう1人 AI社員を追加</h2>;
  const wrap = (children: ReactNode) => (
    <section className="company-panel beginner-home" aria-labelledby="hire-more-heading">
      {heading}
      {children}
    </section>
  );
  if (agents === null) return wrap(<p>読み込み中…</p>);
  if (agents.length === 0) {
    return wrap(
      <>
        <ErrorLine text={error} />
        <p className="error">先に「最初のAI社員をつくる」を完了してください。</p>
        <button type="button" onClick={onCancel}>
          ホームへ戻る
        </button>
      </>,
    );
  }
  if (agents.length >= AGENT_LIMIT) {
    return wrap(
      <>
        <p className="ok-msg">いまの上限（{AGENT_LIMIT}人）まで採用済みです。</p>
        <ul className="guided-agents">
          {agents.map((agent) => (
            <li key={agent.agentId}>
              <strong>{agent.displayName}</strong>
            </li>
          ))}
        </ul>
        <div className="guided-actions">
          <button type="button" className="primary-cta" onClick={() => onHired(agents.at(-1)!)}>
            完了（ホームへ）
          </button>
        </div>
      </>,
    );
  }
  const n = agents.length + 1;
  return wrap(
    <form className="guided-form" onSubmit={hire}>
      <p className="muted">
        {n}人目として、別の役割を1人追加します。ここで決めた
        <strong>呼び名がオフィスにもそのまま出ます</strong>。
        {n === 2
          ? say("追加後はホームの緑ボタン「2人目に仕事を頼む」から依頼できます。")
          : "3人目以降の仕事依頼は、ホームの「社長AIに頼む」から進められます。"}
      </p>
      {theme && (
        <p>
          いまの発信テーマ: <strong>{theme}</strong>
        </p>
      )}
      <ErrorLine text={error} />
      <fieldset className="role-choice">
        <legend>役割を選ぶ</legend>
        <div className="role-toggles" role="group" aria-label="追加する役割">
          {ADDITIONAL_ROLES.map((option) => (
            <button
              key={option.id}
              type="button"
              className={option.id === role.id ? "dq-sex-btn is-chosen is-on" : "dq-sex-btn"}
              aria-pressed={option.id === role.id}
              onClick={() => {
                setRole(option);
                setName(option.label);
              }}
            >
              {option.label}
            </button>
          ))}
        </div>
        <p className="muted">{role.purpose}</p>
      </fieldset>
      <label>
        <span>社員の呼び名</span>
        <input value={name} maxLength={80} onChange={(event) => setName(event.target.value)} />
      </label>
      <div className="guided-actions">
        <button type="submit" disabled={busy}>
          {busy ? "採用中…" : "採用する"}
        </button>
        <button type="button" onClick={onCancel}>
          やめる
        </button>
      </div>
    </form>,
  );
}
