// The run history: every run of the company with its state and failure, each opening its detail.
import { useCallback, useEffect, useState } from "react";
import "../../styles/work.css";
import type { WorkflowRun } from "../../domain/engine";
import { useServices } from "../shell/services";
import { ReloadAndBack, StatusBoxes, usePageActions } from "../shared/page-actions";
import { StatusBadge } from "./StatusBadge";
import { failureText, formatTime } from "./work-texts";
import { recordedFailureDetail } from "../shared/failure-text";
import { NO_COST, type CostEstimate } from "../../domain/usage";
import { costText } from "../spend/cost-texts";

export interface RunsPageProps {
  companyId: string;
  onOpenRun(runId: string): void;
  onBack(): void;
}

export default function RunsPage({ companyId, onOpenRun, onBack }: RunsPageProps) {
  const services = useServices();
  const actions = usePageActions();
  const { isMounted, run: runAction } = actions;
  const [runs, setRuns] = useState<WorkflowRun[] | null>(null);
  const [names, setNames] = useState<ReadonlyMap<string, string>>(new Map());
  const [costs, setCosts] = useState<ReadonlyMap<string, CostEstimate>>(new Map());

  const load = useCallback(
    () =>
      runAction(async () => {
        const [engine, workflows, usage] = await Promise.all([
          services.getTaskEngine(),
          services.getWorkflowService(),
          services.getUsageService(),
        ]);
        const [list, flows, runCosts] = await Promise.all([
          engine.listRuns(companyId),
          workflows.listByCompany(companyId),
          usage.runCosts(companyId),
        ]);
        if (!isMounted()) return;
        setRuns(list);
        setNames(new Map(flows.map((w) => [w.workflowId, w.name])));
        setCosts(runCosts);
      }),
    [runAction, isMounted, services, companyId],
  );
  useEffect(() => void load(), [load]);

  return (
    <section className="tasks-page runs-page">
      <h2>仕事の履歴</h2>
      <p className="muted">頼んだ仕事の進み方と失敗情報を確認します。</p>
      <div className="actions">
        <ReloadAndBack actions={actions} onReload={() => void load()} onBack={onBack} />
      </div>
      <StatusBoxes actions={actions} />
      {runs?.length === 0 && <p>仕事の履歴はまだありません。</p>}
      {runs && runs.length > 0 && (
        <ul className="run-list">
          {runs.map((run) => (
            <li key={run.workflowRunId}>
              <button
                type="button"
                className="run-row"
                onClick={() => onOpenRun(run.workflowRunId)}
              >
                <span className="run-row-head">
                  <strong>{names.get(run.workflowId) ?? run.workflowId}</strong>{" "}
                  <StatusBadge status={run.status} />
                </span>
                <span>作成: {formatTime(run.createdAt)}</span>
                <span title={recordedFailureDetail(run)}>失敗: {failureText(run)}</span>
                <span>推定費用: {costText(costs.get(run.workflowRunId) ?? NO_COST)}</span>
              </button>
            </li>
          ))}
        </ul>
      )}
    </section>
  );
}
