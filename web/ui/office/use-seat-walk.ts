// The walk of one seat as React state. A change of the seat's employee, state, job or the
// reduced-motion setting restarts the state-triggered walk (clearing its previous timers); the
// replay button runs round trips of its own. Leaving the view clears both.
import { useCallback, useEffect, useRef, useState, useSyncExternalStore } from "react";
import type { SeatState } from "./office-scene";
import { AT_DESK, startWalk, type WalkState } from "./walk";

const REDUCED_MOTION = "(prefers-reduced-motion: reduce)";

export function useReducedMotion(): boolean {
  return useSyncExternalStore(
    (onChange) => {
      const query = globalThis.matchMedia?.(REDUCED_MOTION);
      query?.addEventListener("change", onChange);
      return () => query?.removeEventListener("change", onChange);
    },
    () => globalThis.matchMedia?.(REDUCED_MOTION).matches ?? false,
  );
}

export interface SeatWalk extends WalkState {
  replay(): void;
}

export function useSeatWalk(
  agentId: string | null,
  state: SeatState,
  jobId: string | null,
  reducedMotion: boolean,
): SeatWalk {
  const [walk, setWalk] = useState<WalkState>(AT_DESK);
  const cancelReplay = useRef<() => void>(() => {});

  useEffect(() => {
    // A waiting employee walks up to report and stays; any other state stands at the desk.
    const waiting = agentId !== null && state === "waiting";
    return waiting ? startWalk(false, reducedMotion, setWalk) : startWalk(true, true, setWalk);
  }, [agentId, state, jobId, reducedMotion]);

  useEffect(() => () => cancelReplay.current(), []);

  const replay = useCallback(() => {
    cancelReplay.current();
    cancelReplay.current = startWalk(true, reducedMotion, setWalk);
  }, [reducedMotion]);

  return { ...walk, replay };
}
