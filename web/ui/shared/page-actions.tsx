// The busy flag, error box and message box of one page, and the rule that runs its actions: one
// at a time, the buttons disabled meanwhile, a failure shown in the error box.
import { useCallback, useEffect, useRef, useState } from "react";
import { errorText } from "../shell/shell-state";

export interface PageActions {
  busy: boolean;
  error: string | null;
  message: string | null;
  setError(text: string | null): void;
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
  const [error, setError] = useState<string | null>(null);
  const [message, setMessage] = useState<string | null>(null);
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
        if (mounted.current) setError(toText(failure));
        return false;
      } finally {
        if (mounted.current) setBusy(false);
      }
    },
    [toText],
  );
  const isMounted = useCallback(() => mounted.current, []);
  return { busy, error, message, setError, setMessage, run, isMounted };
}

/** The page's error box and message box, each shown only when set. */
export function StatusBoxes({ actions }: { actions: Pick<PageActions, "error" | "message"> }) {
  return (
    <>
      {actions.error && (
        <p className="error" role="alert">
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
