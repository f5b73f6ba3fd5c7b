// The busy flag, error box and message box of one page, and the rule that runs its actions: one
// at a time, the buttons disabled meanwhile, a failure shown in the error box.
import { useCallback, useEffect, useRef, useState } from "react";
import { errorText } from "../shell/shell-state";
import { failureDetail } from "./failure-text";

export interface PageActions {
  busy: boolean;
  error: string | null;
  /** What the failure itself said when the error box words it otherwise, for its tooltip. */
  errorDetail?: string;
  message: string | null;
  setError(text: string | null, detail?: string): void;
  setMessage(text: string | null): void;
  /**
   * Runs the action with the page busy; a failure shows in the error box and is not thrown.
   * Resolves to whether the action succeeded.
   */
  run(action: () => Promise<void>): Promise<boolean>;
  /** False once the page was left, so late answers change nothing. */
  isMounted(): boolean;
}

export function usePageActions(toText: (error: unknown) => string = errorText): PageActions {
  const [busy, setBusy] = useState(false);
  const [error, setErrorText] = useState<string | null>(null);
  const [errorDetail, setErrorDetail] = useState<string | undefined>(undefined);
  const [message, setMessage] = useState<string | null>(null);
  const setError = useCallback((text: string | null, detail?: string) => {
    setErrorText(text);
    setErrorDetail(detail);
  }, []);
  const mounted = useRef(true);
  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);
  const run = useCallback(
    async (action: () => Promise<void>) => {
      setBusy(true);
      setError(null);
      setMessage(null);
      try {
        await action();
        return true;
      } catch (failure) {
        if (mounted.current) {
          const text = toText(failure);
          setError(text, failureDetail(failure, text));
        }
        return false;
      } finally {
        if (mounted.current) setBusy(false);
      }
    },
    [toText, setError],
  );
  const isMounted = useCallback(() => mounted.current, []);
  return { busy, error, errorDetail, message, setError, setMessage, run, isMounted };
}

/** The page's error box and message box, each shown only when set. */
export function StatusBoxes({
  actions,
}: {
  actions: Pick<PageActions, "error" | "errorDetail" | "message">;
}) {
  return (
    <>
      {actions.error && (
        <p className="error" role="alert" title={actions.errorDetail}>
          {actions.error}
        </p>
      )}
      {actions.message && (
        <p className="ok-msg" role="status">
          {actions.message}
        </p>
      )}
    </>
  );
}

/** The reload and back buttons that end a page's row of actions. */
export function ReloadAndBack({
  actions,
  onReload,
  onBack,
}: {
  actions: Pick<PageActions, "busy">;
  onReload(): void;
  onBack(): void;
}) {
  return (
    <>
      <button type="button" disabled={actions.busy} onClick={onReload}>
        再読込
      </button>
      <button type="button" onClick={onBack}>
        戻る
      </button>
    </>
  );
}
