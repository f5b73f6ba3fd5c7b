import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { startWalk, type WalkState } from "./walk";

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

/** Runs a walk and records the state after each of the given instants. */
function timeline(roundTrip: boolean, reducedMotion: boolean, instants: number[]) {
  let state: WalkState | null = null;
  const cancel = startWalk(roundTrip, reducedMotion, (next) => (state = next));
  let now = 0;
  const seen = instants.map((at) => {
    vi.advanceTimersByTime(at - now);
    now = at;
    return `${state!.phase}${state!.moving ? "+moving" : ""}`;
  });
  return { seen, cancel };
}

describe("walk timeline", () => {
  it.each([
    [
      "a round trip goes to the owner and back",
      true,
      ["desk", "toCeo+moving", "toCeo+moving", "atCeo", "toDesk+moving", "toDesk+moving", "desk"],
    ],
    [
      "a one-way walk stays reporting at the owner's desk",
      false,
      ["desk", "toCeo+moving", "toCeo+moving", "atCeo", "atCeo", "atCeo", "atCeo"],
    ],
  ])("%s", (_rule, roundTrip, expected) => {
    expect(timeline(roundTrip, false, [249, 250, 1749, 1750, 2700, 4199, 4200]).seen).toEqual(
      expected,
    );
  });

  it.each([
    ["a one-way walk puts the figure at the owner's desk at once", false, "atCeo"],
    ["a round trip leaves the figure at its desk", true, "desk"],
  ])("under reduced motion %s and sets no timer", (_rule, roundTrip, place) => {
    const { seen } = timeline(roundTrip, true, [0, 5000]);
    expect(seen).toEqual([place, place]);
    expect(vi.getTimerCount()).toBe(0);
  });

  it("cancelling clears every pending timer, so nothing moves afterwards", () => {
    const { seen, cancel } = timeline(true, false, [300]);
    cancel();
    expect(vi.getTimerCount()).toBe(0);
    expect(seen).toEqual(["toCeo+moving"]);
  });
});
