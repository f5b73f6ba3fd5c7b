// The walk of one employee to the owner's desk: four timer points switch the phase, and the
// style sheet's stepped transitions do the moving in between.
import type { WalkPhase } from "./office-scene";

export interface WalkState {
  phase: WalkPhase;
  /** On while the figure is between positions, so it bobs with walking steps. */
  moving: boolean;
}

export const AT_DESK: WalkState = { phase: "desk", moving: false };

const TIMELINE: readonly { at: number; state: WalkState; roundTripOnly: boolean }[] = [
  { at: 250, state: { phase: "toCeo", moving: true }, roundTripOnly: false },
  { at: 1750, state: { phase: "atCeo", moving: false }, roundTripOnly: false },
  { at: 2700, state: { phase: "toDesk", moving: true }, roundTripOnly: true },
  { at: 4200, state: AT_DESK, roundTripOnly: true },
];

/**
 * Starts a walk from the desk: one way (to stay reporting before the owner) or a round trip.
 * Under reduced motion no timer is set and the figure is put where the walk would end.
 * Gives the function that clears the walk's pending timers.
 */
export function startWalk(
  roundTrip: boolean,
  reducedMotion: boolean,
  apply: (state: WalkState) => void,
): () => void {
  apply(AT_DESK);
  if (reducedMotion) {
    apply(roundTrip ? AT_DESK : { phase: "atCeo", moving: false });
    return () => {};
  }
  const timers = TIMELINE.filter((step) => roundTrip || !step.roundTripOnly).map((step) =>
    setTimeout(() => apply(step.state), step.at),
  );
  return () => timers.forEach(clearTimeout);
}

export type Pose = "stand" | "back" | "sit";

/**
 * Facing away from the viewer while walking up to the owner and while reporting at the owner's
 * desk; seated at the own desk while writing; standing otherwise.
 */
export const poseFor = (phase: WalkPhase, writing: boolean): Pose => {
  if (phase === "toCeo" || phase === "atCeo") return "back";
  return phase === "desk" && writing ? "sit" : "stand";
};

/** The owner's desk is the target from the start of the walk there until the walk back. */
export const isAtOwner = (phase: WalkPhase): boolean => phase === "toCeo" || phase === "atCeo";
