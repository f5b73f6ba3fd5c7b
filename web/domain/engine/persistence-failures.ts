// Notices for a run whose crash could not be recorded; the application shell shows them.

export interface PersistenceFailure {
  code: "run_state_persist_failed";
  runId: string;
  causeCode: "process_run_crashed";
  phase: "get_run" | "persist_failed_and_interrupted";
}

export type PersistenceFailureListener = (failure: PersistenceFailure) => void;

const listeners = new Set<PersistenceFailureListener>();

/** Registers a listener for every engine on the page; returns the function that removes it. */
export function subscribePersistenceFailures(listener: PersistenceFailureListener): () => void {
  const entry: PersistenceFailureListener = (failure) => listener(failure);
  listeners.add(entry);
  return () => listeners.delete(entry);
}

/** The engine's own callback first, then every listener; no listener can stop the others. */
export function notifyPersistenceFailure(
  failure: PersistenceFailure,
  own?: PersistenceFailureListener,
): void {
  for (const listener of [...(own ? [own] : []), ...listeners]) {
    try {
      listener(failure);
    } catch {
      // A failing listener must not hide the notice from the rest.
    }
  }
  console.warn("[task-engine]", failure.code, failure.causeCode, failure.runId, failure.phase);
}
