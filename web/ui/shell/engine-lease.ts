// One page instance at a time runs the engine: the one holding the browser's lock. Start-up
// recovery marks every run that was moving as interrupted, which is right only when the page
// that moved it is gone; a closed or reloaded page lets go of the lock at once, so the next one
// recovers its runs straight away. Where the browser has no lock manager, the page runs alone.
import { useEffect, useState } from "react";

export const ENGINE_LOCK_NAME = "wrenmoor.engine";

export const OTHER_TAB_TEXT =
  "Wrenmoor は別のタブですでに開いています。そちらのタブを使ってください。こちらで使うときは、別のタブを閉じると自動でこちらに切り替わります。";

export type EngineLease = "checking" | "held" | "elsewhere";

/** Holds the lock until `signal` fires; gives false when another page holds it now. */
async function holdLock(
  locks: LockManager,
  options: LockOptions,
  onHeld: () => void,
  signal: AbortSignal,
): Promise<boolean> {
  return locks.request(ENGINE_LOCK_NAME, options, async (lock) => {
    if (!lock) return false;
    onHeld();
    await new Promise<void>((resolve) => signal.addEventListener("abort", () => resolve()));
    return true;
  });
}

/** Whether this page may run the engine; a page that waits takes over when the holder closes. */
export function useEngineLease(): EngineLease {
  const locks = globalThis.navigator?.locks;
  const [lease, setLease] = useState<EngineLease>(locks ? "checking" : "held");
  useEffect(() => {
    if (!locks) return;
    const stop = new AbortController();
    const held = () => setLease("held");
    void (async () => {
      try {
        if (await holdLock(locks, { ifAvailable: true }, held, stop.signal)) return;
        if (stop.signal.aborted) return;
        setLease("elsewhere");
        await holdLock(locks, { signal: stop.signal }, held, stop.signal);
      } catch {
        // Given up on while waiting: the page is going away.
      }
    })();
    return () => stop.abort();
  }, [locks]);
  return lease;
}
