// The owner reads the slot's draft and approves it; a real-AI approval lets the editor continue.
import { useEffect, useState } from "react";
import {
  approveJobLocally,
  isJobApproved,
  markJobWaitingReview,
  readBeginnerJob,
  type BeginnerJob,
  type GuidedSlot,
} from "./state";
import { DraftPane, ErrorLine, failureMessage } from "./page-parts";
import { SLOT_TEXT } from "./slot-texts";
import { useRealAiJobs } from "./use-real-ai";
import { useServices } from "../shell/services";
import { JobCostLine } from "../spend/JobCostLine";
import { APPROVE_AI_QUESTION, askBeforeSpending } from "../spend/spend-guard";

export interface ApproveJobPageProps {
  slot: GuidedSlot;
  companyId: string;
  onJobChanged(job: BeginnerJob): void;
  onDone(): void;
  onKeep(): void;
  onCancel(): void;
  onOpenRun(runId: string): void;
}

const MISSING_REQUEST =
  "許可に必要なデータがありません。「あなたの確認待ち」から進めるか、仕事の詳細を確認してください。";
const STILL_WRITING =
  "完成稿はまだ書いている途中です。しばらくしてから「仕事の詳細を見る」で確かめてください。";

export default function ApproveJobPage(props: ApproveJobPageProps) {
  const { slot, companyId, onJobChanged } = props;
  const text = SLOT_TEXT[slot];
  const realAi = useRealAiJobs();
  const services = useServices();
  const [job, setJob] = useState<BeginnerJob | null>(() => readBeginnerJob(slot, companyId));
  const [note, setNote] = useState("");
  const [error, setError] = useState<string | null>(null);
  const [info, setInfo] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);

  useEffect(() => {
    let live = true;
    (async () => {
      let current = markJobWaitingReview(slot, companyId);
      if (!current) return;
      try {
        current = await realAi.refreshRealAiJob(current, slot);
      } catch {
        // The stored job stays on screen when its run cannot be read.
      }
      if (!live) return;
      setJob(current);
      onJobChanged(current);
    })();
    return () => {
      live = false;
    };
    // Runs once when the page opens; later changes come from this page itself.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  const approve = async () => {
    if (!job) return;
    setError(null);
    setInfo(null);
    if (job.practice) {
      const approved = approveJobLocally(slot, companyId, note);
      if (!approved) {
        setError("許可に失敗しました。ホームからやり直してください。");
        return;
      }
      setJob(approved);
      onJobChanged(approved);
      return;
    }
    if (!job.approvalRequestId) {
      setError(MISSING_REQUEST);
      return;
    }
    if (!(await askBeforeSpending(APPROVE_AI_QUESTION, services.getUsageService))) return;
    setBusy(true);
    try {
      const result = await realAi.approveRealAiJob(job, job.approvalRequestId, note, slot);
      setJob(result.job);
      onJobChanged(result.job);
      const next =
        slot === "second" || result.job.approvedAt
          ? `許可しました。次は「${text.keepHeading}」です。`
          : "許可しました。";
      setInfo(result.runStatus === "completed" ? next : `${next}${STILL_WRITING}`);
    } catch (failure) {
      setError(failureMessage(failure, "許可に失敗しました"));
    } finally {
      setBusy(false);
    }
  };

  const heading = `${slot}-approve-heading`;
  const runButton = (label: string) =>
    job?.workflowRunId && (
      <button type="button" onClick={() => props.onOpenRun(job.workflowRunId!)}>
        {label}
      </button>
    );

  return (
    <section className="company-panel beginner-home" aria-labelledby={heading}>
      <h2 id={heading}>{text.approveHeading}</h2>
      {!job && (
        <>
          <p className="error">{text.noJob}</p>
          <button type="button" onClick={props.onCancel}>
            ホームへ戻る
          </button>
        </>
      )}
      {job && !isJobApproved(job) && (
        <>
          <p className="muted">{job.practice ? text.practiceReview : text.realReview}</p>
          <p>
            担当: <strong>{job.agentName}</strong> ／ テーマ:
            <strong>{job.theme || "（なし）"}</strong>
          </p>
          <ErrorLine text={error} />
          {info && <p className="ok-msg">{info}</p>}
          <h3>{job.title}</h3>
          <DraftPane text={job.draft} />
          <label className="guided-form">
            <span>一言メモ（書かなくてもOK）</span>
            <input
              value={note}
              maxLength={200}
              placeholder={text.notePlaceholder}
              onChange={(event) => setNote(event.target.value)}
            />
          </label>
          <div className="guided-actions">
            <button type="button" className="primary-cta" disabled={busy} onClick={approve}>
              {busy ? "許可・編集中…" : "許可する"}
            </button>
            {runButton("仕事の詳細")}
            <button type="button" onClick={props.onCancel}>
              ホームへ戻る
            </button>
          </div>
        </>
      )}
      {job && isJobApproved(job) && (
        <>
          <p className="ok-msg">許可できました。</p>
          <p>
            タイトル: <strong>{job.title}</strong>
            {job.practice ? " ／ 練習" : " ／ 実AI"}
          </p>
          {job.approvalNote && <p>メモ: {job.approvalNote}</p>}
          {info && <p className="ok-msg">{info}</p>}
          <JobCostLine runId={job.workflowRunId} refreshKey={info} />
          <DraftPane text={job.draft} />
          <div className="guided-actions">
            <button type="button" className="primary-cta" onClick={props.onKeep}>
              {text.keepHeading}
            </button>
            <button type="button" onClick={props.onDone}>
              {slot === "first" ? "完了（ホームへ）" : "ホームへ"}
            </button>
            {runButton("仕事の詳細を見る")}
          </div>
        </>
      )}
    </section>
  );
}
