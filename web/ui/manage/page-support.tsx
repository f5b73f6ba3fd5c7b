// What the management pages share: status labels, times, and one operation at a time with its
// error and success message.
import { useCallback, useState } from "react";
import { DEPARTMENT_LABELS } from "../../domain/agents";
import { errorText } from "../shell/shell-state";

export const WORKFLOW_LIFECYCLE_LABELS: Record<string, string> = {
  draft: "下書き",
  active: "有効",
  archived: "保管",
};

export const WORKFLOW_VERSION_STATUS_LABELS: Record<string, string> = {
  draft: "下書き",
  candidate: "候補",
  active: "有効",
  superseded: "過去版",
};

const DEPENDENCY_LABELS: Record<string, string> = {
  ready: "依存: 準備OK",
  needs_review: "依存: 確認が必要",
  blocked: "依存: ブロック中",
  "n/a": "依存: なし",
};

export const dependencyLabel = (status: string) => DEPENDENCY_LABELS[status] ?? `依存: ${status}`;

/** A value's label from a table, or the value itself when the table has none. */
export const labelOf = (labels: Readonly<Record<string, string>>, value: string) =>
  Object.hasOwn(labels, value) ? labels[value]! : value;

export const departmentLabel = (department: string) => labelOf(DEPARTMENT_LABELS, department);

/** A stored time in the Japanese date-and-time form; text that is no time stays as it is. */
export function formatTime(iso: string): string {
  const time = new Date(iso);
  return Number.isNaN(time.getTime()) ? iso : time.toLocaleString("ja-JP");
}

export interface PageOperation {
  busy: boolean;
  error: string | null;
  message: string | null;
  setError(text: string | null): void;
  setMessage(text: string | null): void;
  /**
   * Runs one operation: buttons off while it runs, its failure in the error box. Resolves to
   * whether it succeeded.
   */
  run(operation: () => Promise<void>): Promise<boolean>;
}

export function usePageOperation(): PageOperation {
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [message, setMessage] = useState<string | null>(null);
  const run = useCallback(async (operation: () => Promise<void>) => {
    setBusy(true);
    setError(null);
    setMessage(null);
    try {
      await operation();
      return true;
    } catch (failure) {
      setError(errorText(failure));
      return false;
    } finally {
      setBusy(false);
    }
  }, []);
  return { busy, error, message, setError, setMessage, run };
}

/** The error box and the success box of a page. */
export function Notices({ operation }: { operation: PageOperation }) {
  return (
    <>
      {operation.error !== null && (
        <p className="error" role="alert">
          {operation.error}
        </p>
      )}
      {operation.message !== null && (
        <p className="ok-msg" role="status">
          {operation.message}
        </p>
      )}
    </>
  );
}

/** Label and value as one row of a definition list. */
export function Pair({ label, children }: { label: string; children: React.ReactNode }) {
  return (
    <div className="pair">
      <dt>{label}</dt>
      <dd>{children}</dd>
    </div>
  );
}
