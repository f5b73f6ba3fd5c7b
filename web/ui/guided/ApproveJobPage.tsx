// The owner reads the slot's draft and approves it; a real-AI approval lets the editor continue.
// What the page offers follows the job's run, so a decision made earlier (on this page before a
// reload, or on the run pages) is shown as made, never asked again.
import { useCallback, useEffect, useState } from "react";
import { isJobApproved, type BeginnerJob, type FollowedJob, type GuidedSlot } from "./state";
import { DraftPane, ErrorLine, LoadingPanel, failureMessage } from "./page-parts";
import { SLOT_TEXT } from "./slot-texts";
import { useLoadOnOpen } from "./use-load-on-open";
import { useAiOnThisComputer, useRealAiJobs } from "./use-real-ai";
import { useServices } from "../shell/services";
import { JobCostLine } from "../spend/JobCostLine";
import { APPROVE_AI_QUESTION, RUN_AI_QUESTION, askBeforeSpending } from "../spend/spend-guard";

export interface ApproveJobPageProps {
  slot: GuidedSlot;
  companyId: string;
  onJobChanged(job: BeginnerJob): void;
  onDone(): void;
  onKeep(): void;
  onCancel(): void;
  onRequestAgain(): void;
  onOpenRun(runId: string): void;
}

const MISSING_REQUEST =
  "許可に必要なデータがありません。「あなたの確認待ち」から進めるか、仕事の詳細を確認してください。";
const STILL_WRITING =
  "完成稿はまだ書いている途中です。しばらくしてから「仕事の詳細を見る」で確かめてください。";
const WRITING_AFTER_APPROVAL = "許可は済んでいます。いま完成稿を書いています。";
const WRITING_DRAFT = "いま下書きを書いています。書き終わるとここに出ます。";
const STOPPED_AFTER_APPROVAL =
  "許可は済んでいますが、完成稿を書く途中で止まりました。「続きを実行」で続きから進めます。";
const STOPPED_BEFORE_APPROVAL =
  "下書きを書く途中で止まりました。「続きを実行」で続きから進めます。";
const FOLLOW_INTERVAL_MS = 2000;
const CANCELLED =
  "この仕事は取り消されました。同じ社員にもう一度頼むと、新しい仕事として始まります。";

export default function ApproveJobPage(props: ApproveJobPageProps) {
  const { slot, companyId, onJobChanged } = props;
  const text = SLOT_TEXT[slot];
  const services = useServices();
  const realAi = useRealAiJobs();
  const local = useAiOnThisComputer();
  const [shown, setShown] = useState<FollowedJob | null | undefined>(undefined);
  const [note, setNote] = useState("");
  const [error, setError] = useState<string | null>(null);
  const [info, setInfo] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);

  const show = (followed: FollowedJob) => {
    setShown(followed);
    onJobChanged(followed.job);
    if (followed.followUp.kind === "writing") setInfo(STILL_WRITING);
  };

  const load = useCallback(async () => {
    const store = await services.getGuidedStore();
    const job = await store.markJobWaitingReview(slot, companyId);
    if (!job) return null;
    return realAi.followRun(job, slot).catch(() => ({ job, followUp: { kind: "none" } }) as const);
  }, [services, realAi, slot, companyId]);
  useLoadOnOpen(load, (outcome) => {
    if (!outcome.ok) {
      setShown(null);
      setError(failureMessage(outcome.failure, "読み込みに失敗しました"));
    } else if (outcome.value) {
      show(outcome.value);
    } else {
      setShown(null);
    }
  });

  /** Runs one step that may pay for AI work and shows where the run stands afterwards. */
  const act = async (step: () => Promise<FollowedJob>, fallback: string) => {
    setError(null);
    setInfo(null);
    setBusy(true);
    try {
      const followed = await step();
      show(followed);
      if (isJobApproved(followed.job)) setInfo(`許可しました。次は「${text.keepHeading}」です。`);
    } catch (failure) {
      setError(failureMessage(failure, fallback));
    } finally {
      setBusy(false);
    }
  };

  const job = shown?.job ?? null;
  const followUp = shown?.followUp ?? { kind: "none" };

  // While the run moves on (in this page or after a reload), look again every few seconds.
  const writing = followUp.kind === "writing" && !busy;
  useEffect(() => {
    if (!writing || !job) return;
    let live = true;
    const timer = window.setTimeout(() => {
      void realAi.followRun(job, slot).then(
        (followed) => live && show(followed),
        () => undefined,
      );
    }, FOLLOW_INTERVAL_MS);
    return () => {
      live = false;
      window.clearTimeout(timer);
    };
    // A new look is taken only after the last one was shown.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [writing, shown]);

  const approve = async () => {
    if (!job) return;
    if (job.practice) {
      await act(async () => {
        const approved = await (
          await services.getGuidedStore()
        ).approveJobLocally(slot, companyId, note);
        if (!approved) throw new Error("許可に失敗しました。ホームからやり直してください。");
        return { job: approved, followUp: { kind: "done" } };
      }, "許可に失敗しました");
      return;
    }
    if (!job.approvalRequestId) {
      setError(MISSING_REQUEST);
      return;
    }
    if (!(await askBeforeSpending(APPROVE_AI_QUESTION, services.getUsageService))) return;
    await act(
      () => realAi.approveRealAiJob(job, job.approvalRequestId, note, slot),
      "許可に失敗しました",
    );
  };

  const continueRun = async () => {
    if (!job || !(await askBeforeSpending(RUN_AI_QUESTION, services.getUsageService))) return;
    await act(() => realAi.continueRealAiJob(job, slot), "続きを実行できませんでした");
  };

  const heading = `${slot}-approve-heading`;
  const runButton = (label: string) =>
    job?.workflowRunId && (
      <button type="button" onClick={() => props.onOpenRun(job.workflowRunId!)}>
        {label}
      </button>
    );
  const homeButton = (
    <button type="button" onClick={props.onCancel}>
      ホームへ戻る
    </button>
  );
  const jobLine = job && (
    <p>
      担当: <strong>{job.agentName}</strong> ／ テーマ:
      <strong>{job.theme || "（なし）"}</strong>
    </p>
  );

  /** The page's one action, off while it runs, beside the run's details and the way home. */
  const actionRow = (label: string, busyLabel: string, action: () => void) => (
    <div className="guided-actions">
      <button type="button" className="primary-cta" disabled={busy} onClick={action}>
        {busy ? busyLabel : label}
      </button>
      {runButton("仕事の詳細")}
      {homeButton}
    </div>
  );

  if (shown === undefined) return <LoadingPanel id={heading} heading={text.approveHeading} />;
  // The messages of the last action, and the draft as it stands.
  const draftShown = job && (
    <>
      <ErrorLine text={error} />
      {info && <p className="ok-msg">{info}</p>}
      <h3>{job.title}</h3>
      <DraftPane text={job.draft} />
    </>
  );

  return (
    <section className="company-panel beginner-home" aria-labelledby={heading}>
      <h2 id={heading}>{text.approveHeading}</h2>
      {!job && (
        <>
          <ErrorLine text={error} />
          <p className="error">{text.noJob}</p>
          {homeButton}
        </>
      )}
      {job && !isJobApproved(job) && followUp.kind === "cancelled" && (
        <>
          {jobLine}
          <p className="error">{CANCELLED}</p>
          <div className="guided-actions">
            <button type="button" className="primary-cta" onClick={props.onRequestAgain}>
              {text.requestHeading}
            </button>
            {runButton("仕事の詳細")}
            {homeButton}
          </div>
        </>
      )}
      {job && !isJobApproved(job) && followUp.kind === "continue" && (
        <>
          {jobLine}
          <p className="error" role="alert">
            {followUp.approved ? STOPPED_AFTER_APPROVAL : STOPPED_BEFORE_APPROVAL}
          </p>
          {followUp.failure && <p className="muted">止まった理由: {followUp.failure}</p>}
          {draftShown}
          {actionRow("続きを実行", "実行中…", continueRun)}
        </>
      )}
      {job && !isJobApproved(job) && followUp.kind === "writing" && (
        <>
          {jobLine}
          <p className="muted">{followUp.approved ? WRITING_AFTER_APPROVAL : WRITING_DRAFT}</p>
          {draftShown}
          <div className="guided-actions">
            {runButton("仕事の詳細を見る")}
            {homeButton}
          </div>
        </>
      )}
      {job && !isJobApproved(job) && (followUp.kind === "review" || followUp.kind === "none") && (
        <>
          <p className="muted">
            {job.practice ? text.practiceReview : local ? text.localReview : text.realReview}
          </p>
          {jobLine}
          {draftShown}
          <label className="guided-form">
            <span>一言メモ（書かなくてもOK）</span>
            <input
              value={note}
              maxLength={200}
              placeholder={text.notePlaceholder}
              onChange={(event) => setNote(event.target.value)}
            />
          </label>
          {actionRow("許可する", "許可・編集中…", approve)}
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
