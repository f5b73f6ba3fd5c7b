// Asking the first or the second employee for a piece of work, in practice or real-AI mode.
import { useCallback, useState, type FormEvent } from "react";
import {
  buildPracticeJob,
  initialWriterMode,
  secondRoleKind,
  writeWriterMode,
  type BeginnerJob,
  type GuidedSlot,
  type WriterMode,
} from "./state";
import { DraftPane, ErrorLine, failureMessage } from "./page-parts";
import { ROLE_LABEL, SLOT_TEXT, prefilledRequest, runStatusLabel } from "./slot-texts";
import { useLoadOnOpen } from "./use-load-on-open";
import { useAiOnThisComputer, useRealAiJobs } from "./use-real-ai";
import { useServices } from "../shell/services";
import { JobCostLine } from "../spend/JobCostLine";
import { askBeforeSpending, RUN_AI_QUESTION } from "../spend/spend-guard";

export interface GuidedEmployee {
  displayName: string;
  roleKey?: string | null;
}

export interface RequestJobPageProps {
  slot: GuidedSlot;
  companyId: string;
  theme: string | null;
  /** The slot's employee: the company's first (or second) agent in list order. */
  employee: GuidedEmployee | null;
  aiReady: boolean;
  onJobSaved(job: BeginnerJob): void;
  onDone(): void;
  onGoApproval(): void;
  onCancel(): void;
  onOpenRun(runId: string): void;
}

const REAL_NEEDS_SETUP =
  "実AIモードには OpenAI のキー保存と有効化が必要です。「AIをつなぐ」へ進むか、練習モードに切り替えてください。";
const LOCAL_NEEDS_SETUP =
  "実AIモードには、「AIをつなぐ」でこの端末のAIのモデルを決めて「有効にする」にチェックを入れる必要があります。準備するか、練習モードに切り替えてください。";

export default function RequestJobPage(props: RequestJobPageProps) {
  const { slot, companyId, employee, aiReady } = props;
  const text = SLOT_TEXT[slot];
  const theme = props.theme?.trim() ?? "";
  const kind = secondRoleKind(employee?.roleKey);
  const roleLabel = ROLE_LABEL[kind];
  // The second employee's role after its name, unless the name already is that role.
  const roleAfter = (name: string) =>
    slot === "second" && name !== roleLabel ? `（${roleLabel}）` : "";
  const services = useServices();
  const realAi = useRealAiJobs();
  const local = useAiOnThisComputer();
  const [earlier, setEarlier] = useState<BeginnerJob | null>(null);
  const loadEarlier = useCallback(
    async () => (await services.getGuidedStore()).readJob(slot, companyId),
    [services, slot, companyId],
  );
  // Without the earlier job the page still takes a new request.
  useLoadOnOpen(loadEarlier, (outcome) => setEarlier(outcome.ok ? outcome.value : null));
  const [mode, setMode] = useState<WriterMode>(() => initialWriterMode(aiReady));
  const [instruction, setInstruction] = useState(() => prefilledRequest(slot, kind, theme));
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const [shown, setShown] = useState<{ job: BeginnerJob; status: string | null } | null>(null);

  const changeMode = (next: WriterMode) => {
    setMode(next);
    writeWriterMode(next);
  };

  const showEarlier = async (job: BeginnerJob) => {
    try {
      const { job: refreshed } = await realAi.followRun(job, slot);
      const run = refreshed.workflowRunId ? await realAi.runStatus(refreshed.workflowRunId) : null;
      setShown({ job: refreshed, status: run });
      props.onJobSaved(refreshed);
    } catch {
      const status = slot === "first" && job.workflowRunId ? "linked" : null;
      setShown({ job, status });
    }
  };

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    setError(null);
    if (!employee) {
      setError(text.noEmployeeSubmit);
      return;
    }
    const request = instruction.trim();
    if (!request) {
      setError("依頼文を書いてください。");
      return;
    }
    setBusy(true);
    try {
      if (mode === "real") {
        const ready = aiReady || (await realAi.isOpenAiReady());
        if (!ready) {
          setError(local ? LOCAL_NEEDS_SETUP : REAL_NEEDS_SETUP);
          return;
        }
        if (!(await askBeforeSpending(RUN_AI_QUESTION, services.getUsageService))) return;
        const started = await realAi.startRealAiJob(
          companyId,
          employee.displayName,
          theme,
          request,
          slot,
        );
        setShown({ job: started.job, status: started.runStatus });
        props.onJobSaved(started.job);
      } else {
        const job = buildPracticeJob({
          slot,
          companyId,
          agentName: employee.displayName,
          theme,
          instruction: request,
          kind,
        });
        await (await services.getGuidedStore()).writeJob(slot, job);
        setShown({ job, status: null });
        props.onJobSaved(job);
      }
    } catch (failure) {
      setError(failureMessage(failure, "依頼に失敗しました"));
    } finally {
      setBusy(false);
    }
  };

  const heading = `${slot}-request-heading`;
  if (shown) {
    const { job, status } = shown;
    const modeText = job.practice ? " ／ 練習" : " ／ 実AI";
    return (
      <section className="company-panel beginner-home" aria-labelledby={heading}>
        <h2 id={heading}>{text.requestHeading}</h2>
        <p className="ok-msg">依頼できました。</p>
        <p>
          担当: <strong>{employee?.displayName ?? job.agentName}</strong>
          {roleAfter(employee?.displayName ?? job.agentName)}
          {modeText}
        </p>
        <p className="muted">
          {job.practice ? text.practiceResult : local ? text.localResult : text.realResult}
        </p>
        {status && <p>いまの進み: {runStatusLabel(status)}</p>}
        <JobCostLine runId={job.workflowRunId} refreshKey={status} />
        <h3>{job.title}</h3>
        <DraftPane text={job.draft} />
        <div className="guided-actions">
          <button type="button" className="primary-cta" onClick={props.onGoApproval}>
            {text.approveLabel}
          </button>
          <button type="button" onClick={props.onDone}>
            完了（ホームへ）
          </button>
          {job.workflowRunId && (
            <button type="button" onClick={() => props.onOpenRun(job.workflowRunId!)}>
              止まっている仕事を続ける
            </button>
          )}
          <button type="button" onClick={() => setShown(null)}>
            新しい依頼をする
          </button>
        </div>
      </section>
    );
  }

  return (
    <section className="company-panel beginner-home" aria-labelledby={heading}>
      <h2 id={heading}>{text.requestHeading}</h2>
      <p className="muted">
        {slot === "first"
          ? local
            ? "依頼文を書いて「頼む」を押してください。実AIモードはこの端末のAIで動きます（料金なし）。"
            : "依頼文を書いて「頼む」を押してください。実AIモードは OpenAI 課金の可能性があります。"
          : `${roleLabel}向けです。実AIは記事の仕事手順（${local ? "この端末のAI・料金なし" : "課金の可能性あり"}）を使います。練習に戻せます。`}
      </p>
      {earlier && (
        <div className="guided-earlier">
          <p>
            {slot === "first" ? "前回の依頼があります: " : "前回の依頼: "}
            <strong>{earlier.title}</strong>
            {earlier.practice ? "（練習）" : "（実AI）"}
          </p>
          <button type="button" onClick={() => void showEarlier(earlier)}>
            前回の結果を見る
          </button>
        </div>
      )}
      {theme && (
        <p>
          テーマ: <strong>{theme}</strong>
        </p>
      )}
      {employee ? (
        <p>
          {slot === "first" ? "担当AI社員: " : "担当: "}
          <strong>{employee.displayName}</strong>
          {roleAfter(employee.displayName)}
        </p>
      ) : (
        <p className="error">{text.noEmployeeLine}</p>
      )}
      <form className="guided-form" onSubmit={submit}>
        <div className="writer-mode" role="radiogroup" aria-label="執筆モード">
          <span>執筆モード:</span>
          <label>
            <input
              type="radio"
              name={`${slot}-writer-mode`}
              checked={mode === "real"}
              disabled={busy || !aiReady}
              onChange={() => changeMode("real")}
            />
            {local ? "実AI（この端末のAI・料金なし）" : "実AI（課金の可能性あり）"}
          </label>
          <label>
            <input
              type="radio"
              name={`${slot}-writer-mode`}
              checked={mode === "practice"}
              disabled={busy}
              onChange={() => changeMode("practice")}
            />
            練習（無料）
          </label>
        </div>
        {slot === "first" && !aiReady && (
          <p className="muted">
            実AIを使うには先にナビの「AIをつなぐ」で準備してください。今は練習でも進められます。
          </p>
        )}
        <ErrorLine text={error} />
        <label>
          <span>依頼内容</span>
          <textarea
            rows={4}
            maxLength={1000}
            value={instruction}
            onChange={(event) => setInstruction(event.target.value)}
          />
        </label>
        <div className="guided-actions">
          <button type="submit" disabled={busy || !employee}>
            {busy ? "依頼中…" : "頼む"}
          </button>
          <button type="button" onClick={props.onCancel}>
            ホームへ戻る
          </button>
        </div>
      </form>
    </section>
  );
}
