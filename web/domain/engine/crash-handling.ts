// What a crash of processing leaves: the run failed as crashed, else interrupted, else a notice.
import { nowIso } from "../shared";
import {
  notifyPersistenceFailure,
  type PersistenceFailure,
  type PersistenceFailureListener,
} from "./persistence-failures";
import { isTerminalRunStatus, OPEN_RUN_STATUSES, type WorkflowRun } from "./records";
import { newRunEvent } from "./run-events";
import type { SqliteTaskRepository } from "./sqlite-task-repository";

/**
 * Fails a run whose processing crashed, or marks it interrupted when failing it cannot be
 * written; a notice tells why when neither can.
 */
export async function handleCrash(
  store: SqliteTaskRepository,
  runId: string,
  onPersistenceFailure?: PersistenceFailureListener,
): Promise<void> {
  const notify = (phase: PersistenceFailure["phase"]) =>
    notifyPersistenceFailure(
      { code: "run_state_persist_failed", runId, causeCode: "process_run_crashed", phase },
      onPersistenceFailure,
    );
  let run: WorkflowRun | null;
  try {
    run = await store.getRun(runId);
  } catch {
    notify("get_run");
    return;
  }
  if (!run || isTerminalRunStatus(run.status)) return;
  try {
    await store
      .updateRunWithEventsAtomic({
        run: {
          runId,
          expectedStatuses: OPEN_RUN_STATUSES,
          status: "failed",
          completedAt: nowIso(),
          failureCode: "process_run_crashed",
          failureMessage: "Process run crashed",
        },
        events: [newRunEvent(runId, "RUN_FAILED", null, { code: "process_run_crashed" })],
      })
      .catch(() =>
        store.updateRunStatus({
          runId,
          expectedStatuses: ["queued", "running"],
          status: "interrupted",
        }),
      );
  } catch {
    notify("persist_failed_and_interrupted");
  }
}
