// One page instance at a time runs the engine: the one holding the browser's lock. Start-up
// recovery marks every run that was moving as interrupted, which is right only when the page
// that moved it is gone; a closed or reloaded page lets go of the lock at once, so the next one
// recovers its runs straight away. Where the browser has no lock manager, the page runs alone.
import { useSyncExternalStore } from "react";

export const ENGINE_LOCK_NAME = "wrenmoor.engine";

export const OTHER_TAB_TEXT =
  "Wrenmoor は別のタブですでに開いています。そちらのタブを使ってください。こちらで使うときは、別のタブを閉じると自動でこちらに切り替わります。";

export type EngineLease = "checking" | "held" | "elsewhere";

/** The page's claim on the engine, asked for once and kept until `release`. */
export interface EngineLeaseClaim {
  current(): EngineLease;
  subscribe(listener: () => void): () => void;
  /** Settles once this page holds the lease; never, while another page keeps it. */
  readonly held: Promise<void>;
  release(): void;
}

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

/**
 * Asks for the lease at once, before anything is drawn, so that the start-up reads can follow the
 * moment it is granted. A page that waits takes over when the holder closes.
 */
export function claimEngineLease(
  locks: LockManager | undefined = globalThis.navigator?.locks,
): EngineLeaseClaim {
  let lease: EngineLease = locks ? "checking" : "held";
  const listeners = new Set<() => void>();
  const stop = new AbortController();
  let granted = () => {};
  const held = new Promise<void>((resolve) => (granted = resolve));
  const set = (next: EngineLease) => {
    lease = next;
    if (next === "held") granted();
    for (const listener of listeners) listener();
  };
  if (locks) {
    void (async () => {
      try {
        if (await holdLock(locks, { ifAvailable: true }, () => set("held"), stop.signal)) return;
        if (stop.signal.aborted) return;
        set("elsewhere");
        await holdLock(locks, { signal: stop.signal }, () => set("held"), stop.signal);
      } catch {
        // Given up on while waiting: the page is going away.
      }
    })();
  } else {
    granted();
  }
  return {
    current: () => lease,
    subscribe(listener) {
      listeners.add(listener);
      return () => {
        listeners.delete(listener);
      };
    },
    held,
    release: () => stop.abort(),
  };
}

/** Whether this page may run the engine, as the claim stands now. */
export function useEngineLease(claim: EngineLeaseClaim): EngineLease {
  return useSyncExternalStore(claim.subscribe, claim.current);
}
