// The CEO assistant: a request in plain words is matched against the company's active workflows;
// the owner picks one, sees what it will cost and send, and confirms before anything runs.
import { useCallback, useEffect, useState } from "react";
import "../../styles/work.css";
import { ensureArticlePipeline } from "../../domain/ai";
import type { JsonObject } from "../../domain/engine";
import type { Workflow } from "../../domain/workflows";
import { rankWorkflowsForRequest, type WorkflowRanking } from "../guided/state";
import { articlePipelineServices } from "../../infra/composition-root";
import { useServices } from "../shell/services";
import { budgetNoticeOf, readAiReadiness } from "../spend/spend-guard";
import { StatusBoxes, usePageActions } from "../shared/page-actions";
import { rejectionText } from "./work-texts";

export interface CeoRequestPageProps {
  onOpenRun(runId: string): void;
}

const AGENT_STEPS = 2;
/** What the page says, once, in place of the money lines while the AI runs on this computer. */
const LOCAL_AI_LINE = "この端末のAIで動くため、外部へは送られず料金もかかりません";
const ESTIMATE_NOTE =
  "概算のみ（トークン量・モデル価格により変動）。接続テストと本実行で少額課金が発生し得ます。";
const DEFAULT_DETAIL = JSON.stringify({ topic: "", audience: "一般読者" }, null, 2);

/** US dollars for a run of so many agent steps with the model, rounded to cents. */
export function estimateRunCost(modelId: string, agentSteps: number): number {
  const rate = modelId.includes("gpt-4o-mini") || modelId.includes("4.1-mini") ? 0.02 : 0.08;
  return Math.round(rate * Math.max(1, agentSteps) * 100) / 100;
}

export default function CeoRequestPage({ onOpenRun }: CeoRequestPageProps) {
  const services = useServices();
  const actions = usePageActions(rejectionText);
  const { isMounted, run: runAction, setError, setMessage } = actions;
  const [request, setRequest] = useState("");
  const [detail, setDetail] = useState(DEFAULT_DETAIL);
  const [candidates, setCandidates] = useState<WorkflowRanking<Workflow>[]>([]);
  const [chosenId, setChosenId] = useState("");
  const [modelId, setModelId] = useState("");
  const [aiReady, setAiReady] = useState(false);
  const [onThisComputer, setOnThisComputer] = useState(false);
  const [confirming, setConfirming] = useState<unknown>(undefined);
  const [budgetText, setBudgetText] = useState<string | null>(null);

  /**
   * Reads the company and ranks its workflows. A caller that has just read the company passes
   * its id, so the workflows and settings are read beside the company instead of after it, and
   * says whether the page showed OpenAI, so the key's status is asked beside them too.
   */
  const fetchCandidates = useCallback(
    async (text: string, preferred?: string, known?: { companyId: string; openAi: boolean }) => {
      const readsFor = async (companyId: string, askKey: boolean) => {
        const [workflows, settings] = await Promise.all([
          services.getWorkflowService(),
          services.getProviderSettingsService(),
        ]);
        const [list, { stored, ready }] = await Promise.all([
          workflows.listByCompany(companyId),
          readAiReadiness(settings, askKey),
        ]);
        return [list, stored, ready] as const;
      };
      const early = known ? readsFor(known.companyId, known.openAi) : null;
      early?.catch(() => undefined);
      const company = await (await services.getCompanyService()).getCompany();
      if (!company) throw new Error("先に「会社をつくる」を完了してください。");
      const [list, stored, ready] = await (company.companyId === known?.companyId && early
        ? early
        : readsFor(company.companyId, false));
      if (!isMounted()) return;
      const ranked = rankWorkflowsForRequest(text.trim() || "記事", list);
      setCandidates(ranked);
      setChosenId((chosen) => preferred ?? (chosen || (ranked[0]?.workflow.workflowId ?? "")));
      setOnThisComputer(stored.connection === "local");
      setModelId(stored.connection === "local" ? stored.localModelId : stored.modelId);
      setAiReady(ready);
    },
    [services, isMounted],
  );

  useEffect(() => {
    void runAction(() => fetchCandidates(""));
  }, [runAction, fetchCandidates]);

  const refresh = () =>
    runAction(async () => {
      await fetchCandidates(request);
      setMessage("候補を更新しました。");
    });

  const prepare = async () => {
    const question =
      "記事制作用のAI社員2名（ライター・編集者）と仕事の手順（下書き→許可→編集）を用意して使える状態にします。よろしいですか？";
    if (!window.confirm(question)) return;
    await runAction(async () => {
      const company = await (await services.getCompanyService()).getCompany();
      if (!company) throw new Error("会社がありません");
      const pipeline = await ensureArticlePipeline(
        company.companyId,
        await articlePipelineServices(services),
      );
      await fetchCandidates(request, pipeline.workflowId, {
        companyId: company.companyId,
        openAi: !onThisComputer,
      });
      setMessage(`記事の仕事手順を用意しました: ${pipeline.workflowName}`);
    });
  };

  const chosen = candidates.find((c) => c.workflow.workflowId === chosenId)?.workflow ?? null;
  const estimate = estimateRunCost(modelId, AGENT_STEPS);

  const check = async () => {
    setMessage(null);
    setConfirming(undefined);
    if (!aiReady) {
      return setError(
        "AIが未設定です。画面上部ナビまたはホームの「AIをつなぐ」でキー登録と有効化を行ってください。",
      );
    }
    if (request.trim() === "") return setError("依頼内容を入力してください。");
    if (!chosen) {
      return setError(
        "使える仕事の手順がありません。「記事の仕事手順を用意する」を押してください。",
      );
    }
    let input: unknown;
    try {
      input = JSON.parse(detail);
    } catch {
      return setError("くわしい入力の形式が正しくありません。");
    }
    setError(null);
    setBudgetText(onThisComputer ? null : await budgetNoticeOf(services.getUsageService));
    setConfirming(input);
  };

  const start = () => {
    const input = confirming;
    setConfirming(undefined);
    return runAction(async () => {
      const company = await (await services.getCompanyService()).getCompany();
      if (!company) throw new Error("会社がありません");
      const engine = await services.getTaskEngine();
      // The engine checks the input against the workflow's own input schema.
      const run = await engine.createWorkOrderAndStartRun({
        companyId: company.companyId,
        workflowId: chosenId,
        instruction: request.trim(),
        input: input as JsonObject,
      });
      setMessage(
        run.status === "waiting_approval"
          ? "下書きまで進みました。許可待ちです。"
          : "仕事を開始しました。詳細画面で進みを確認できます。",
      );
      if (isMounted()) onOpenRun(run.workflowRunId);
    });
  };

  return (
    <section className="tasks-page ceo-page">
      <h2>社長AIに頼む</h2>
      <p className="muted">
        やりたいことを書いて頼む画面です（上級）。使える仕事の手順だけを選び、勝手には動かしません。許可はあなたがします。
      </p>
      <StatusBoxes actions={actions} />
      <p>AI接続: {aiReady ? "準備OK" : "未設定（「AIをつなぐ」へ）"}</p>
      <label className="field">
        依頼内容（自然言語）
        <textarea
          rows={4}
          placeholder="例: 一人会社向けに、朝のルーティンを整える短い記事を書いて"
          value={request}
          onChange={(e) => setRequest(e.target.value)}
        />
      </label>
      <div className="actions">
        <button type="button" disabled={actions.busy} onClick={() => void refresh()}>
          候補を更新
        </button>
        <button type="button" disabled={actions.busy} onClick={() => void prepare()}>
          記事の仕事手順を用意する
        </button>
      </div>
      <h3>使える仕事の手順</h3>
      {candidates.length === 0 ? (
        <p>まだ使える手順がありません。上の「記事の仕事手順を用意する」を押してください。</p>
      ) : (
        <div className="candidate-list" role="radiogroup" aria-label="使える仕事の手順">
          {candidates.map(({ workflow, reasons, gaps }) => (
            <label key={workflow.workflowId} className="candidate">
              <input
                type="radio"
                name="ceo-workflow"
                checked={workflow.workflowId === chosenId}
                onChange={() => setChosenId(workflow.workflowId)}
              />
              <span>
                <strong>{workflow.name}</strong>
                <span className="muted">
                  {" "}
                  合う理由: {reasons.length > 0 ? reasons.join(" / ") : "（なし）"}
                </span>
                {gaps.length > 0 && <span className="muted"> 注意: {gaps.join(" / ")}</span>}
              </span>
            </label>
          ))}
        </div>
      )}
      <details>
        <summary>くわしい入力（普段はそのままでOK）</summary>
        <label className="field">
          投入内容（上級）
          <textarea
            rows={6}
            spellCheck={false}
            value={detail}
            onChange={(e) => setDetail(e.target.value)}
          />
        </label>
      </details>
      <h3>実行の見通し</h3>
      <ul className="outlook">
        <li>選んだ手順: {chosen?.name ?? "未選択"}</li>
        <li>工程目安: 下書き（実AI）→ あなたの許可 → 編集の続き（実AI）→ 完成</li>
        {onThisComputer ? (
          <li>目安料金: なし（{LOCAL_AI_LINE}）</li>
        ) : (
          <li>
            目安料金: 約 ${estimate}（{ESTIMATE_NOTE}）
          </li>
        )}
        <li>使うAIの種類: {modelId}</li>
        <li>
          外部に送るもの:{" "}
          {onThisComputer
            ? "なし（この端末の中だけで動きます）"
            : "依頼文・手順／社員の指示・入力・成果の形（APIキーは含まない）"}
        </li>
      </ul>
      <button type="button" disabled={actions.busy} onClick={() => void check()}>
        内容を確認して実行…
      </button>
      {confirming !== undefined && (
        <div role="dialog" aria-labelledby="ceo-confirm-title" className="work-card confirm-panel">
          <h3 id="ceo-confirm-title">実行の最終確認</h3>
          <p>
            {onThisComputer
              ? `${LOCAL_AI_LINE}。開始しますか？`
              : "OpenAIへリクエストが送られ、課金が発生し得ます。開始しますか？"}
          </p>
          {budgetText && <p className="spend-notice">{budgetText}</p>}
          <dl className="pairs">
            <dt>手順</dt>
            <dd>{chosen?.name ?? "未選択"}</dd>
            <dt>依頼内容</dt>
            <dd>{request.trim() || "（なし）"}</dd>
            <dt>モデル</dt>
            <dd>{modelId}</dd>
            {!onThisComputer && (
              <>
                <dt>コスト目安</dt>
                <dd>約 ${estimate}</dd>
              </>
            )}
          </dl>
          <div className="actions">
            <button type="submit" onClick={() => void start()}>
              開始する
            </button>
            <button type="button" onClick={() => setConfirming(undefined)}>
              戻る
            </button>
          </div>
        </div>
      )}
    </section>
  );
}
