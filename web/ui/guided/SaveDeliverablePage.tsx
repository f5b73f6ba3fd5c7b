// Keeping the slot's approved draft as a deliverable the owner can come back to.
import { useCallback, useState } from "react";
import {
  deliverableForJob,
  isJobApproved,
  type BeginnerDeliverable,
  type BeginnerJob,
  type GuidedSlot,
} from "./state";
import { DraftPane, ErrorLine, LoadingPanel, failureMessage } from "./page-parts";
import { SLOT_TEXT } from "./slot-texts";
import { useLoadOnOpen } from "./use-load-on-open";
import { useServices } from "../shell/services";

export interface SaveDeliverablePageProps {
  slot: GuidedSlot;
  companyId: string;
  onDone(): void;
  onOpenList(): void;
  onCancel(): void;
}

export default function SaveDeliverablePage(props: SaveDeliverablePageProps) {
  const { slot, companyId } = props;
  const text = SLOT_TEXT[slot];
  const services = useServices();
  const [job, setJob] = useState<BeginnerJob | null | undefined>(undefined);
  const [kept, setKept] = useState<BeginnerDeliverable | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const heading = `${slot}-keep-heading`;

  const load = useCallback(async () => {
    const store = await services.getGuidedStore();
    const current = await store.readJob(slot, companyId);
    return {
      job: current,
      kept: deliverableForJob(await store.readDeliverables(companyId), current?.jobId),
    };
  }, [services, slot, companyId]);
  useLoadOnOpen(load, (outcome) => {
    if (outcome.ok) {
      setJob(outcome.value.job);
      setKept(outcome.value.kept);
    } else {
      setJob(null);
      setError(failureMessage(outcome.failure, "読み込みに失敗しました"));
    }
  });

  if (job === undefined) return <LoadingPanel id={heading} heading={text.keepHeading} />;

  if (!job || !isJobApproved(job)) {
    return (
      <section className="company-panel beginner-home" aria-labelledby={heading}>
        <h2 id={heading}>{text.keepHeading}</h2>
        <ErrorLine text={error} />
        <p className="error">{text.notApproved}</p>
        <button type="button" onClick={props.onCancel}>
          ホームへ戻る
        </button>
      </section>
    );
  }

  const keep = async () => {
    setError(null);
    setBusy(true);
    try {
      setKept(await (await services.getGuidedStore()).keepDeliverable(job));
    } catch (failure) {
      setError(failureMessage(failure, "保存に失敗しました"));
    } finally {
      setBusy(false);
    }
  };

  const employeeLine = slot === "second" && (
    <p>
      担当: <strong>{job.agentName}</strong>
    </p>
  );

  return (
    <section className="company-panel beginner-home" aria-labelledby={heading}>
      <h2 id={heading}>{text.keepHeading}</h2>
      {kept ? (
        <>
          <p className="ok-msg">成果物として保存できました。</p>
          {employeeLine}
          <p>
            タイトル: <strong>{kept.title}</strong>
          </p>
          <p className="muted">
            {kept.practice
              ? "※練習モードの成果です。「成果物一覧」から見返せます。"
              : "※実AIの成果をこのPCに残しました。「成果物一覧」から見返せます。"}
          </p>
          <DraftPane text={kept.body} />
          <div className="guided-actions">
            <button type="button" className="primary-cta" onClick={props.onOpenList}>
              成果物一覧
            </button>
            <button type="button" onClick={props.onDone}>
              完了（ホームへ）
            </button>
          </div>
        </>
      ) : (
        <>
          <p className="muted">{text.keepLead}</p>
          {employeeLine}
          <p>
            タイトル: <strong>{job.title}</strong>
          </p>
          <p className="muted">
            {job.practice
              ? "※練習モードの成果です（課金なし）。"
              : "※実AIの成果をこのPCに残します。"}
          </p>
          <ErrorLine text={error} />
          <DraftPane text={job.draft} />
          <div className="guided-actions">
            <button type="button" className="primary-cta" disabled={busy} onClick={keep}>
              {text.keepHeading}
            </button>
            <button type="button" onClick={props.onCancel}>
              ホームへ戻る
            </button>
          </div>
        </>
      )}
    </section>
  );
}
