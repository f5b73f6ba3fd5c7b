// Hiring the first employee, a writer. One press of "採用する" is enough.
import { useState, type FormEvent } from "react";
import type { Agent } from "../../domain/agents";
import { firstEmployeeInput } from "../../domain/ai/hire-templates";
import { agentDisplayLabel, dedupeGuidedAgents, distinctRoleLabel } from "../office/agent-labels";
import { ErrorLine, SubmitOrHome } from "./page-parts";
import { useHiring } from "./use-hiring";
import { useLookWords } from "../shell/look-words";

export interface HireFirstPageProps {
  companyId: string;
  theme: string | null;
  onHired(agent: Agent): void;
  onCancel(): void;
}

export default function HireFirstPage({ companyId, theme, onHired, onCancel }: HireFirstPageProps) {
  const say = useLookWords();
  const [name, setName] = useState("文章を書く人");
  const trimmedTheme = theme?.trim() ?? "";
  const { agents, error, busy, ...hiring } = useHiring(companyId, onHired);
  const hire = (event: FormEvent) =>
    hiring.hire(
      event,
      () => firstEmployeeInput(companyId, name, trimmedTheme),
      "社員データの作成に失敗しました",
    );

  const listed = agents ? dedupeGuidedAgents(agents) : [];
  return (
    <section className="company-panel beginner-home" aria-labelledby="hire-first-heading">
      <h2 id="hire-first-heading">最初のAI社員をつくる</h2>
      {agents === null && <p>読み込み中…</p>}
      {agents !== null && agents.length > 0 && (
        <>
          <p className="ok-msg">このステップはもう完了しています。</p>
          <p>いまのAI社員（オフィスの机に立つ人も同じです）:</p>
          <ul className="guided-agents">
            {listed.map((agent) => (
              <li key={agent.agentId}>
                <strong>{agentDisplayLabel(agent)}</strong>（
                {distinctRoleLabel(agent)?.concat("／")}
                {agent.lifecycleStatus === "active" ? "勤務中" : "準備中"}）
              </li>
            ))}
          </ul>
          <p>新しく作る必要はありません。下のボタンでホームに戻ってください。</p>
          <div className="guided-actions">
            <button
              type="button"
              className="primary-cta"
              onClick={() => onHired(listed[0] ?? agents[0]!)}
            >
              完了（ホームへ）
            </button>
          </div>
        </>
      )}
      {agents !== null && agents.length === 0 && (
        <form className="guided-form" onSubmit={hire}>
          <p className="muted">
            {say(
              "下の名前はそのままで大丈夫。「採用する」を1回押してください。終わったらホームの緑ボタンで次へ進めます。",
            )}
          </p>
          {trimmedTheme && (
            <p>
              いまの発信テーマ: <strong>{trimmedTheme}</strong>
            </p>
          )}
          <ErrorLine text={error} />
          <label>
            <span>社員の呼び名</span>
            <input value={name} maxLength={80} onChange={(event) => setName(event.target.value)} />
          </label>
          <p className="muted">
            役割: 文章を書く人／ここで決めた呼び名がオフィスにもそのまま出ます
          </p>
          <SubmitOrHome label="採用する" busy={busy} onHome={onCancel} />
        </form>
      )}
    </section>
  );
}
