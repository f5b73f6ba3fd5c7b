// One run: its state, the actions that move it on, its graph coloured by node state, the node
// table, the events, the input and the output. Opening the page pushes a stalled run on once,
// after asking when that would call the AI provider.
import { useCallback, useEffect, useRef, useState } from "react";
import "../../styles/work.css";
import type { NodeRun, RunEvent, WorkflowRun } from "../../domain/engine";
import type { WorkflowDefinition } from "../../domain/workflows";
import { NO_COST, type RunCost } from "../../domain/usage";
import { costText, formatTokens } from "../spend/cost-texts";
import { useServices } from "../shell/services";
import { confirmSpend, RUN_AI_QUESTION, runMaySpend } from "../spend/spend-guard";
import { agentBoxLabels, WorkflowDiagram } from "../workflow-diagram/WorkflowDiagram";
import { ReloadAndBack, StatusBoxes, usePageActions } from "../shared/page-actions";
import { StatusBadge } from "./StatusBadge";
import { canCancel, failureText, formatJson, formatTime, nodeLabel } from "./work-texts";
import { statusLabel } from "../shared/run-status";
import { saveFile } from "../shared/save-file";
import { agentDisplayLabel } from "../office/agent-labels";
import { recordedFailureDetail, RecordNotFoundError } from "../shared/failure-text";

export interface RunDetailPageProps {
  runId: string;
  onBack(): void;
}

interface Loaded {
  run: WorkflowRun;
  nodes: NodeRun[];
  events: RunEvent[];
  cost: RunCost;
}

/** How often the page looks again while the run is being processed. */
const FOLLOW_MS = 1500;

const isMoving = (run: WorkflowRun) => run.status === "queued" || run.status === "running";
const isRetryable = (node: NodeRun) => node.status === "failed" || node.status === "interrupted";

/** The names the run's agents had when it started; ids stay for the tooltip and the records. */
function pinnedAgentNames(run: WorkflowRun): Map<string, string> {
  return new Map(
    run.executionSnapshot.agentPins.map((pin) => [
      pin.agentId,
      agentDisplayLabel({ displayName: pin.agentDefinition.name, roleKey: "" }),
    ]),
  );
}

function continuedText(run: WorkflowRun): string {
  if (run.status === "waiting_approval") return "下書きまで進みました。許可待ちです。";
  if (run.status === "completed") return "仕事が完了しました。";
  return `進行しました（${statusLabel(run.status)}）。`;
}

export default function RunDetailPage({ runId, onBack }: RunDetailPageProps) {
  const services = useServices();
  const actions = usePageActions();
  const { isMounted, run: runAction } = actions;
  const [loaded, setLoaded] = useState<Loaded | null>(null);
  const [chosenNode, setChosenNode] = useState("");
  const autoContinued = useRef(false);

  const fetchRun = useCallback(async () => {
    const [engine, usage] = await Promise.all([
      services.getTaskEngine(),
      services.getUsageService(),
    ]);
    const [run, nodes, events, cost] = await Promise.all([
      engine.getRun(runId),
      engine.getNodeRuns(runId),
      engine.getEvents(runId),
      usage.runCost(runId),
    ]);
    if (!run) throw new RecordNotFoundError("run_not_found");
    if (!isMounted()) return;
    setLoaded({ run, nodes, events, cost });
    setChosenNode((chosen) => {
      const failed = nodes.filter(isRetryable);
      return failed.some((n) => n.nodeId === chosen) ? chosen : (failed[0]?.nodeId ?? "");
    });
  }, [services, runId, isMounted]);

  const load = useCallback(() => runAction(fetchRun), [runAction, fetchRun]);
  useEffect(() => void load(), [load]);

  const wouldSpend = useCallback(
    async () => runMaySpend(await services.getTaskEngine(), runId),
    [services, runId],
  );

  // Once per opening: a queued or running run with a ready node is continued in the background.
  const run = loaded?.run;
  const hasReady = loaded?.nodes.some((n) => n.status === "ready") ?? false;
  useEffect(() => {
    if (!run || autoContinued.current) return;
    if (!isMoving(run)) {
      autoContinued.current = true;
      return;
    }
    if (!hasReady) return;
    autoContinued.current = true;
    void (async () => {
      const engine = await services.getTaskEngine();
      // Already on its way (an approval just let it go on): following it is enough.
      if (engine.isProcessing(runId)) return;
      if (!(await confirmSpend(RUN_AI_QUESTION, wouldSpend, services.getUsageService))) return;
      await engine.continueProcessing(runId).catch(() => undefined);
      if (isMounted()) await fetchRun().catch(() => undefined);
    })();
  }, [run, hasReady, services, runId, wouldSpend, fetchRun, isMounted]);

  // While the run is being processed, follow it so the graph and the table move with it.
  useEffect(() => {
    if (run?.status !== "running") return;
    const timer = setTimeout(() => void fetchRun().catch(() => undefined), FOLLOW_MS);
    return () => clearTimeout(timer);
  }, [run, fetchRun]);

  const act = (
    perform: () => Promise<string>,
    question: string | null = null,
  ): (() => Promise<void>) => {
    return async () => {
      if (question && !(await confirmSpend(question, wouldSpend, services.getUsageService))) return;
      await actions.run(async () => {
        const message = await perform();
        await fetchRun();
        actions.setMessage(message);
      });
    };
  };
  const engine = () => services.getTaskEngine();
  const cancel = act(async () => {
    await (await engine()).cancel(runId);
    return "仕事をキャンセルしました。";
  });
  const resume = act(async () => {
    await (await engine()).resume(runId);
    return "仕事を再開しました。";
  }, RUN_AI_QUESTION);
  const continueRun = act(
    async () => continuedText(await (await engine()).continueProcessing(runId)),
    RUN_AI_QUESTION,
  );
  const retry = async () => {
    if (!chosenNode) {
      actions.setError("やり直す工程がありません。");
      return;
    }
    const nodeId = chosenNode;
    await act(async () => {
      await (await engine()).retryNode(runId, nodeId);
      return `失敗した工程（${nodeLabel(nodeId)}）をやり直しました。`;
    }, RUN_AI_QUESTION)();
  };

  if (!loaded) {
    return (
      <section className="tasks-page run-detail-page">
        <h2>仕事の詳細</h2>
        {actions.error ? (
          <p className="error" role="alert">
            {actions.error}
          </p>
        ) : (
          <p>読み込み中…</p>
        )}
        <button type="button" onClick={onBack}>
          戻る
        </button>
      </section>
    );
  }

  const { nodes, events, cost } = loaded;
  const nodeCost = (n: NodeRun) => cost.byNodeRun.get(n.nodeRunId);
  const current = loaded.run;
  const failedNodes = nodes.filter(isRetryable);
  const startStalled =
    isMoving(current) && nodes.some((n) => n.nodeType === "start" && n.status === "ready");
  const nodeStates = Object.fromEntries(nodes.map((n) => [n.nodeId, n.status]));
  const agentNames = pinnedAgentNames(current);
  const definition = current.executionSnapshot.workflowDefinition as WorkflowDefinition;
  const output = current.output;

  const copyOutput = () => void navigator.clipboard?.writeText(formatJson(output));
  const saveOutput = () =>
    saveFile(
      `${current.workflowRunId}-output.json`,
      formatJson(output),
      "application/json;charset=utf-8",
    );

  return (
    <section className="tasks-page run-detail-page">
      <h2>仕事の詳細</h2>
      <p className="muted">止まったときは「進行を続ける」を押してください。</p>
      <p className="muted">
        状態: <StatusBadge status={current.status} />
      </p>
      <StatusBoxes actions={actions} />
      {startStalled && (
        <p className="error" role="status">
          仕事が途中で止まっています。下の「進行を続ける」を押してください（実AIの呼び出しが始まります）。
        </p>
      )}
      <dl className="pairs">
        <dt>作成</dt>
        <dd>{formatTime(current.createdAt)}</dd>
        <dt>失敗</dt>
        <dd title={recordedFailureDetail(current)}>{failureText(current)}</dd>
        <dt>トークン</dt>
        <dd>{formatTokens(cost.total.tokens.totalTokens)}</dd>
        <dt>推定費用</dt>
        <dd>{costText(cost.total)}</dd>
      </dl>
      <div className="actions">
        <button
          type="button"
          disabled={actions.busy || !canCancel(current.status)}
          onClick={() => void cancel()}
        >
          キャンセル
        </button>
        <button
          type="button"
          disabled={actions.busy || current.status !== "interrupted"}
          onClick={() => void resume()}
        >
          再開
        </button>
        <button
          type="button"
          disabled={actions.busy || !isMoving(current)}
          onClick={() => void continueRun()}
        >
          進行を続ける
        </button>
        <label className="field inline">
          失敗した工程
          <select
            value={chosenNode}
            disabled={actions.busy || failedNodes.length === 0}
            onChange={(e) => setChosenNode(e.target.value)}
          >
            {failedNodes.length === 0 && <option value="">（なし）</option>}
            {failedNodes.map((n) => (
              <option key={n.nodeId} value={n.nodeId}>
                {`${n.nodeId} (${statusLabel(n.status)})`}
              </option>
            ))}
          </select>
        </label>
        <button type="button" disabled={actions.busy} onClick={() => void retry()}>
          失敗した工程をやり直す
        </button>
        <ReloadAndBack actions={actions} onReload={() => void load()} onBack={onBack} />
      </div>

      <WorkflowDiagram
        definition={definition}
        labels={agentBoxLabels(definition, (agentId) => agentNames.get(agentId))}
        status={nodeStates}
        title="この仕事の進み具合"
      />

      <h3>工程の進み方</h3>
      {nodes.length === 0 ? (
        <p>まだ工程はありません。</p>
      ) : (
        <div className="table-scroll">
          <table className="node-table">
            <thead>
              <tr>
                <th>工程</th>
                <th>種類</th>
                <th>状態</th>
                <th>担当</th>
                <th>回数</th>
                <th>トークン</th>
                <th>推定費用</th>
                <th>失敗</th>
              </tr>
            </thead>
            <tbody>
              {nodes.map((n) => (
                <tr key={n.nodeRunId}>
                  <td>{nodeLabel(n.nodeId)}</td>
                  <td>{nodeLabel(n.nodeType)}</td>
                  <td>
                    <StatusBadge status={n.status} />
                  </td>
                  <td title={n.agentId ?? undefined}>
                    {n.agentId ? (agentNames.get(n.agentId) ?? n.agentId) : "—"}
                  </td>
                  <td>{n.attemptCount}</td>
                  <td>{formatTokens((nodeCost(n) ?? NO_COST).tokens.totalTokens)}</td>
                  <td>{nodeCost(n) ? costText(nodeCost(n)!) : "—"}</td>
                  <td title={recordedFailureDetail(n)}>{failureText(n)}</td>
                </tr>
              ))}
            </tbody>
          </table>
        </div>
      )}

      <details>
        <summary>くわしい記録（通常は開かなくてOK）</summary>
        {events.length === 0 ? (
          <p>記録はありません。</p>
        ) : (
          <ol className="event-list">
            {events.map((e) => (
              <li key={e.eventId}>
                #{e.sequence} <strong>{e.eventType}</strong> {formatTime(e.createdAt)}
              </li>
            ))}
          </ol>
        )}
      </details>
      <details>
        <summary>依頼内容（通常は開かなくてOK）</summary>
        <pre className="handoff-pre">{formatJson(current.input)}</pre>
      </details>

      <h3>成果物</h3>
      <div className="actions">
        <button type="button" disabled={!output} onClick={copyOutput}>
          コピー
        </button>
        <button type="button" disabled={!output} onClick={saveOutput}>
          ローカルに保存
        </button>
      </div>
      <pre className="handoff-pre">{output ? formatJson(output) : "（まだありません）"}</pre>
    </section>
  );
}
