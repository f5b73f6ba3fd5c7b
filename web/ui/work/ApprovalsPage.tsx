// The drafts waiting for the owner: each with its text, a comment, and approve or reject.
import { useCallback, useEffect, useState } from "react";
import "../../styles/work.css";
import type { ApprovalRequest } from "../../domain/engine";
import { extractDraftText } from "../guided/state";
import { useServices } from "../shell/services";
import { APPROVE_AI_QUESTION, confirmSpend, runMaySpend } from "../spend/spend-guard";
import { ReloadAndBack, StatusBoxes, usePageActions } from "../shared/page-actions";
import { approvalStatusLabel, formatJson, formatTime } from "./work-texts";

export interface ApprovalsPageProps {
  companyId: string;
  onOpenRun(runId: string): void;
  onBack(): void;
}

export default function ApprovalsPage({ companyId, onOpenRun, onBack }: ApprovalsPageProps) {
  const services = useServices();
  const actions = usePageActions();
  const { isMounted, run: runAction } = actions;
  const [approvals, setApprovals] = useState<ApprovalRequest[] | null>(null);
  const [comments, setComments] = useState<Readonly<Record<string, string>>>({});

  const fetchApprovals = useCallback(async () => {
    const list = await (await services.getTaskEngine()).getPendingApprovals(companyId);
    if (isMounted()) setApprovals(list);
  }, [services, companyId, isMounted]);
  const load = useCallback(() => runAction(fetchApprovals), [runAction, fetchApprovals]);
  useEffect(() => void load(), [load]);

  const commentOf = (id: string) => {
    const text = (comments[id] ?? "").trim();
    return text === "" ? undefined : text;
  };

  const approve = async (approval: ApprovalRequest) => {
    const spend = async () => runMaySpend(await services.getTaskEngine(), approval.workflowRunId);
    if (!(await confirmSpend(APPROVE_AI_QUESTION, spend, services.getUsageService))) return;
    let approved = false;
    await runAction(async () => {
      const engine = await services.getTaskEngine();
      await engine.approve(approval.approvalRequestId, commentOf(approval.approvalRequestId));
      actions.setMessage(
        "許可しました。編集の続き（実AI）が自動で進みます。「仕事の詳細」で進みを確認できます。",
      );
      await fetchApprovals();
      approved = true;
    });
    if (approved && isMounted()) onOpenRun(approval.workflowRunId);
  };

  const reject = (approval: ApprovalRequest) =>
    runAction(async () => {
      const engine = await services.getTaskEngine();
      await engine.reject(approval.approvalRequestId, commentOf(approval.approvalRequestId));
      actions.setMessage("却下しました。");
      await fetchApprovals();
    });

  return (
    <section className="tasks-page approvals-page">
      <h2>あなたの確認待ち</h2>
      <p className="muted">
        下書きを確認して「許可する」と、同じ仕事のまま編集の続き（実AI）が進み、完了まで進みます。
      </p>
      <div className="actions">
        <ReloadAndBack actions={actions} onReload={() => void load()} onBack={onBack} />
      </div>
      <StatusBoxes actions={actions} />
      {approvals?.length === 0 && <p>確認待ちはありません。</p>}
      {approvals && approvals.length > 0 && (
        <ul className="approval-list">
          {approvals.map((approval) => {
            const id = approval.approvalRequestId;
            const draft = extractDraftText(approval.payload);
            return (
              <li key={id} className="work-card approval-item">
                <div className="approval-head">
                  <strong>{approval.title}</strong>{" "}
                  <span className={`badge status-${approval.status}`}>
                    {approvalStatusLabel(approval.status)}
                  </span>
                </div>
                {approval.description && <p className="muted">{approval.description}</p>}
                <p>作成: {formatTime(approval.createdAt)}</p>
                {draft && (
                  <>
                    <h3>下書き</h3>
                    <div className="practice-draft" tabIndex={0}>
                      {draft}
                    </div>
                  </>
                )}
                <details>
                  <summary>くわしいデータ（通常は開かなくてOK）</summary>
                  <pre className="handoff-pre">{formatJson(approval.payload)}</pre>
                </details>
                <label className="field">
                  コメント
                  <input
                    type="text"
                    value={comments[id] ?? ""}
                    onChange={(e) => setComments({ ...comments, [id]: e.target.value })}
                  />
                </label>
                <div className="actions">
                  <button
                    type="submit"
                    disabled={actions.busy}
                    onClick={() => void approve(approval)}
                  >
                    許可する
                  </button>
                  <button
                    type="button"
                    disabled={actions.busy}
                    onClick={() => void reject(approval)}
                  >
                    却下
                  </button>
                  <button type="button" onClick={() => onOpenRun(approval.workflowRunId)}>
                    仕事の詳細
                  </button>
                </div>
              </li>
            );
          })}
        </ul>
      )}
    </section>
  );
}
