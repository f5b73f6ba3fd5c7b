// HR: from the business design, which AI employees the company may need. Nothing is hired
// automatically; a recommendation becomes a draft agent only when the owner accepts it.
import { useCallback, useEffect, useState } from "react";
import "../../styles/manage.css";
import type { BusinessDesign } from "../../domain/design";
import type { HrDiagnosis, HrRecommendation } from "../../domain/hr";
import { useServices } from "../shell/services";
import { StatusBoxes, usePageActions } from "../shared/page-actions";
import { departmentLabel, labelOf, Pair } from "./page-support";

export interface HrPageProps {
  companyId: string;
  onOpenAgent(agentId: string): void;
  onBack(): void;
}

const PRIORITY_LABELS: Record<string, string> = {
  high: "優先度: 高",
  medium: "優先度: 中",
  low: "優先度: 低",
};
const STATUS_LABELS: Record<string, string> = {
  proposed: "候補",
  accepted_as_draft: "下書き済み",
  dismissed: "見送り",
};
const ADVICE_LABELS: Record<string, string> = {
  hire_new: "新規採用が必要",
  existing_covers: "いまの社員で足りそう",
  improve_existing: "既存社員の改善候補",
};

export const NO_DESIGN_TEXT = "事業メモがありません。先に発信テーマを決めてください。";

const orBlank = (value: string | null | undefined) => (value?.trim() ? value : "（未入力）");

export default function HrPage({ companyId, onOpenAgent, onBack }: HrPageProps) {
  const services = useServices();
  const operation = usePageActions();
  const { run, setMessage } = operation;
  const [design, setDesign] = useState<BusinessDesign | null>(null);
  const [diagnosis, setDiagnosis] = useState<HrDiagnosis | null>(null);

  const loadDesign = useCallback(async () => {
    const loaded = await (await services.getBusinessDesignService()).getForCompany(companyId);
    setDesign(loaded);
    return loaded;
  }, [services, companyId]);
  useEffect(() => void run(async () => void (await loadDesign())), [run, loadDesign]);

  const diagnose = () =>
    void run(async () => {
      const current = design ?? (await loadDesign());
      if (!current) throw new Error(NO_DESIGN_TEXT);
      const handoff = await (
        await services.getBusinessDesignService()
      ).generateHandoff(current.designId, companyId);
      const result = await (await services.getHrService()).diagnoseFromHandoff(handoff);
      setDiagnosis(result);
      setMessage(`候補が ${result.recommendations.length} 件出ました。`);
    });

  const replace = (updated: HrRecommendation) =>
    setDiagnosis(
      (current) =>
        current && {
          ...current,
          recommendations: current.recommendations.map((rec) =>
            rec.recommendationId === updated.recommendationId ? updated : rec,
          ),
        },
    );

  const accept = (rec: HrRecommendation) =>
    void run(async () => {
      const accepted = await (
        await services.getHrService()
      ).acceptRecommendationAsDraft(rec.recommendationId);
      replace(accepted.recommendation);
      setMessage(`採用候補の下書きを作りました（${accepted.recommendation.suggestedName}）`);
      onOpenAgent(accepted.agentId);
    });

  const dismiss = (rec: HrRecommendation) =>
    void run(async () => {
      replace(await (await services.getHrService()).dismissRecommendation(rec.recommendationId));
      setMessage(`見送りにしました（${rec.suggestedName}）`);
    });

  return (
    <section className="hr-page manage-page">
      <h2>必要なAI社員を考える</h2>
      <p className="muted">
        事業の考えかたをもとに、必要なAI社員の候補を出します（自動では採用しません）。
      </p>

      <div className="card memo-box">
        <h3>いまの事業メモ</h3>
        {design ? (
          <dl className="pairs">
            <Pair label="テーマ">{orBlank(design.theme.theme)}</Pair>
            <Pair label="ターゲット">{orBlank(design.target.audience)}</Pair>
            <Pair label="コンセプト">{orBlank(design.concept.whatOffer)}</Pair>
          </dl>
        ) : (
          <p className="muted">まだ事業メモがありません。テーマを決めるとここに出ます。</p>
        )}
      </div>

      <div className="page-actions">
        <button type="button" className="primary-cta" disabled={operation.busy} onClick={diagnose}>
          必要な社員の候補を出す
        </button>
        <button type="button" onClick={onBack}>
          戻る
        </button>
      </div>
      <StatusBoxes actions={operation} />

      {diagnosis && (
        <>
          <h3>おすすめのAI社員</h3>
          {diagnosis.recommendations.length === 0 && <p className="muted">候補はありません。</p>}
          <ul className="card-list">
            {diagnosis.recommendations.map((rec) => (
              <li key={rec.recommendationId} className="card">
                <div className="card-title">
                  <strong>{rec.suggestedName}</strong>
                  <span className={`badge priority-${rec.priority}`}>
                    {labelOf(PRIORITY_LABELS, rec.priority)}
                  </span>
                  <span className={`badge status-${rec.status}`}>
                    {labelOf(STATUS_LABELS, rec.status)}
                  </span>
                </div>
                <dl className="pairs">
                  <Pair label="部署">{departmentLabel(rec.department)}</Pair>
                  <Pair label="役割">{rec.role}</Pair>
                  <Pair label="おすすめの理由">{rec.recommendationReason}</Pair>
                  <Pair label="なぜ必要か">{rec.requiredBecause}</Pair>
                  <Pair label="採用の目安">{labelOf(ADVICE_LABELS, rec.hiringAdvice)}</Pair>
                </dl>
                <div className="page-actions">
                  {rec.status === "proposed" && (
                    <>
                      <button
                        type="button"
                        disabled={operation.busy || rec.hiringAdvice === "existing_covers"}
                        onClick={() => accept(rec)}
                      >
                        採用候補にする
                      </button>
                      <button type="button" disabled={operation.busy} onClick={() => dismiss(rec)}>
                        見送る
                      </button>
                    </>
                  )}
                  {rec.status === "accepted_as_draft" && rec.createdAgentId && (
                    <button type="button" onClick={() => onOpenAgent(rec.createdAgentId!)}>
                      下書きの社員カードを開く
                    </button>
                  )}
                  {rec.hiringAdvice === "existing_covers" && (
                    <span className="muted">いまの社員で足りそうです</span>
                  )}
                </div>
              </li>
            ))}
          </ul>
        </>
      )}
    </section>
  );
}
