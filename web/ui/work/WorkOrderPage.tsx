// The advanced work-order test: an instruction, an active workflow and a detailed input start a
// run. The idempotency key lives as long as the page until a start succeeds, so submitting again
// after a failure can never start a second run.
import { useCallback, useEffect, useState, type FormEvent } from "react";
import "../../styles/work.css";
import type { JsonObject, WorkflowRun } from "../../domain/engine";
import type { WorkflowWithActiveVersion } from "../../domain/workflows";
import { useServices } from "../shell/services";
import {
  confirmSpend,
  definitionCallsAi,
  engineCallsAi,
  isAiReady,
  RUN_AI_QUESTION,
} from "../spend/spend-guard";
import { ReloadAndBack, StatusBoxes, usePageActions } from "../shared/page-actions";
import { StatusBadge } from "./StatusBadge";
import { recordedFailureDetail, recordedFailureText } from "../shared/failure-text";

export interface WorkOrderPageProps {
  companyId: string;
  onOpenRun(runId: string): void;
  onBack(): void;
}

export function newIdempotencyKey(): string {
  if (typeof crypto !== "undefined" && typeof crypto.randomUUID === "function") {
    return crypto.randomUUID();
  }
  const hex = Math.floor(Math.random() * 2 ** 48).toString(16);
  return `idem_${Date.now()}_${hex}`;
}

/** The detailed input as an object, or the error the owner sees. */
export function parseDetailedInput(text: string): JsonObject {
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    throw new Error("くわしい入力の形式が正しくありません。");
  }
  if (typeof value !== "object" || value === null || Array.isArray(value)) {
    throw new Error("くわしい入力はオブジェクト形式である必要があります。");
  }
  return value as JsonObject;
}

export default function WorkOrderPage({ companyId, onOpenRun, onBack }: WorkOrderPageProps) {
  const services = useServices();
  const actions = usePageActions();
  const { isMounted, run: runAction } = actions;
  const [aiReady, setAiReady] = useState(false);
  const [workflows, setWorkflows] = useState<WorkflowWithActiveVersion[]>([]);
  const [workflowId, setWorkflowId] = useState("");
  const [instruction, setInstruction] = useState("");
  const [detail, setDetail] = useState("{}");
  const [idempotencyKey, setIdempotencyKey] = useState(newIdempotencyKey);
  const [started, setStarted] = useState<WorkflowRun | null>(null);

  const load = useCallback(
    () =>
      runAction(async () => {
        const [settings, workflowService] = await Promise.all([
          services.getProviderSettingsService(),
          services.getWorkflowService(),
        ]);
        const [ready, all] = await Promise.all([
          isAiReady(settings),
          workflowService.listWithActiveVersions(companyId),
        ]);
        if (!isMounted()) return;
        const active = all.filter((w) => w.workflow.lifecycleStatus === "active");
        setAiReady(ready);
        setWorkflows(active);
        setWorkflowId((chosen) =>
          active.some((w) => w.workflow.workflowId === chosen)
            ? chosen
            : (active[0]?.workflow.workflowId ?? ""),
        );
      }),
    [runAction, isMounted, services, companyId],
  );
  useEffect(() => void load(), [load]);

  // Judged on the active version listed with the workflow: the engine reads it afresh to run.
  const wouldSpend = async () => {
    if (!engineCallsAi(await services.getTaskEngine())) return false;
    const active = workflows.find((w) => w.workflow.workflowId === workflowId)?.activeVersion;
    return !active || active === "unreadable" || definitionCallsAi(active.definition);
  };

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    let input: JsonObject;
    try {
      input = parseDetailedInput(detail);
    } catch (failure) {
      actions.setMessage(null);
      actions.setError((failure as Error).message);
      return;
    }
    if (!(await confirmSpend(RUN_AI_QUESTION, wouldSpend, services.getUsageService))) return;
    await runAction(async () => {
      const engine = await services.getTaskEngine();
      const run = await engine.createWorkOrderAndStartRun({
        companyId,
        workflowId,
        instruction: instruction.trim(),
        input,
        idempotencyKey,
      });
      setIdempotencyKey(newIdempotencyKey());
      setStarted(run);
    });
  };

  const startFailed = started?.status === "failed";
  return (
    <section className="tasks-page work-order-page">
      <h2>仕事の試験実行（上級）</h2>
      {aiReady ? (
        <p className="ok-msg">AI接続済みです。上級の試験実行が使えます。</p>
      ) : (
        <p className="phase-banner">
          AI未接続です。「AIをつなぐ」で準備するか、上級の試験用として使えます。
        </p>
      )}
      <p className="muted">上級向けです。普段はホームから「1人目に仕事を頼む」を使ってください。</p>
      <StatusBoxes actions={actions} />
      <form onSubmit={(e) => void submit(e)}>
        <label className="field">
          依頼文
          <textarea
            required
            rows={4}
            value={instruction}
            onChange={(e) => setInstruction(e.target.value)}
          />
        </label>
        <label className="field">
          使う仕事の手順
          <select required value={workflowId} onChange={(e) => setWorkflowId(e.target.value)}>
            {workflows.length === 0 && <option value="">（使える手順がありません）</option>}
            {workflows.map(({ workflow }) => (
              <option key={workflow.workflowId} value={workflow.workflowId}>
                {workflow.name}
              </option>
            ))}
          </select>
        </label>
        <label className="field">
          くわしい入力（上級）
          <textarea
            rows={6}
            spellCheck={false}
            value={detail}
            onChange={(e) => setDetail(e.target.value)}
          />
        </label>
        <div className="actions">
          <button type="submit" disabled={actions.busy || !workflowId}>
            仕事を依頼する
          </button>
          <ReloadAndBack actions={actions} onReload={() => void load()} onBack={onBack} />
        </div>
      </form>
      {started && (
        // A run that failed at once says why; only a run under way gets the success box.
        <div
          className={`${startFailed ? "error" : "ok-msg"} result-box`}
          role={startFailed ? "alert" : "status"}
        >
          <p title={startFailed ? recordedFailureDetail(started) : undefined}>
            {startFailed
              ? `仕事は始めてすぐに失敗しました: ${recordedFailureText(started) ?? "理由は不明です。"}`
              : "仕事を開始しました。"}
          </p>
          <p>
            状態: <StatusBadge status={started.status} />
          </p>
          <button type="button" onClick={() => onOpenRun(started.workflowRunId)}>
            仕事の詳細を開く
          </button>
        </div>
      )}
    </section>
  );
}
