// Reading what a guided page shows when it opens.
import { useEffect, useEffectEvent } from "react";

export type LoadOutcome<T> = { ok: true; value: T } | { ok: false; failure: unknown };

/**
 * Runs `load` when the page opens, and again whenever `load` changes, and hands its outcome to
 * `settle`; an outcome that arrives after the page was left, or after a newer load began, is
 * dropped.
 */
export function useLoadOnOpen<T>(
  load: () => Promise<T>,
  settle: (outcome: LoadOutcome<T>) => void,
): void {
  const onSettled = useEffectEvent(settle);
  useEffect(() => {
    let live = true;
    load().then(
      (value) => {
        if (live) onSettled({ ok: true, value });
      },
      (failure: unknown) => {
        if (live) onSettled({ ok: false, failure });
      },
    );
    return () => {
      live = false;
    };
  }, [load]);
}
