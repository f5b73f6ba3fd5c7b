// What the office shows, derived afresh from the guided state at every display: who sits at
// which desk, each seat's state, and the lines of the message window.
import {
  deliverableForJob,
  isJobApproved,
  isJobWorking,
  type BeginnerDeliverable,
  type BeginnerJob,
} from "../guided/state";
import {
  agentDisplayLabel,
  agentNameWithRole,
  dedupeGuidedAgents,
  pickOfficeSeats,
  type PresentableAgent,
} from "./agent-labels";

export type SeatState = "empty" | "idle" | "working" | "waiting" | "done";

export const SEAT_STATE_LABELS: Record<SeatState, string> = {
  empty: "空席",
  idle: "待機中",
  working: "執筆中",
  waiting: "確認待ち",
  done: "任務完了",
};

/** Where an employee is on its walk to the owner's desk and back. */
export type WalkPhase = "desk" | "toCeo" | "atCeo" | "toDesk";

export interface Seat<A> {
  agent: A | null;
  state: SeatState;
  hasDeliverable: boolean;
  /** Title the narration names once the seat is done. */
  deliverableTitle: string;
  jobId: string | null;
}

export interface OfficeScene<A> {
  writer: Seat<A>;
  second: Seat<A>;
  extras: A[];
}

export interface OfficeInputs<A> {
  agents: readonly A[];
  firstJob: BeginnerJob | null;
  secondJob: BeginnerJob | null;
  /** Kept deliverables, newest first. */
  deliverables: readonly BeginnerDeliverable[];
}

export function deriveOfficeScene<A extends PresentableAgent>({
  agents,
  firstJob,
  secondJob,
  deliverables,
}: OfficeInputs<A>): OfficeScene<A> {
  const seats = pickOfficeSeats(dedupeGuidedAgents(agents));
  const firstDeliverable =
    deliverableForJob(deliverables, firstJob?.jobId) ?? deliverables[0] ?? null;
  // Any kept deliverable marks the first seat done, even when its job has since been replaced.
  const firstDone = deliverables.length > 0 || isJobApproved(firstJob);
  const firstState: SeatState = !seats.writer
    ? "empty"
    : firstDone
      ? "done"
      : isJobWorking(firstJob)
        ? "working"
        : firstJob
          ? "waiting"
          : "idle";

  const secondDeliverable = secondJob ? deliverableForJob(deliverables, secondJob.jobId) : null;
  const secondState: SeatState = !seats.second
    ? "empty"
    : !secondJob
      ? "idle"
      : secondDeliverable || isJobApproved(secondJob)
        ? "done"
        : isJobWorking(secondJob)
          ? "working"
          : "waiting";

  return {
    writer: {
      agent: seats.writer,
      state: firstState,
      hasDeliverable: deliverables.length > 0,
      deliverableTitle: firstDeliverable?.title || "成果物",
      jobId: firstJob?.jobId ?? null,
    },
    second: {
      agent: seats.second,
      state: secondState,
      hasDeliverable: secondDeliverable !== null,
      deliverableTitle: secondDeliverable?.title || secondJob?.title || "成果",
      jobId: secondJob?.jobId ?? null,
    },
    extras: seats.extras,
  };
}

export function seatNarration(seat: Seat<PresentableAgent>, phase: WalkPhase): string {
  const a = seat.agent ? agentDisplayLabel(seat.agent) : "仲間";
  if (phase === "toCeo") return `${a}が後ろを向いて中央奥の社長の机へ歩いている…`;
  if (phase === "toDesk") return `${a}が席へ戻っている…`;
  if (phase === "atCeo") return `${a}が社長の机の前で報告している。`;
  switch (seat.state) {
    case "done":
      return seat.hasDeliverable
        ? `${a}は机の横に立ち、成果物「${seat.deliverableTitle}」を残した。社長は中央奥の机に座っている。`
        : `${a}は机の横に立っている。下書きは許可済みだ。`;
    case "waiting":
      return `${a}が社長へ報告中。「提出のようすを見る」で移動を再生できる。`;
    case "working":
      return `${a}は机の横で下書きを書いている。`;
    case "idle":
      return `${a}は机の横に立ち、次の依頼を待っている。`;
    default:
      return "まだ空いている机がある。";
  }
}

function seatLine(seat: Seat<PresentableAgent>, phase: WalkPhase): string {
  const who = seat.agent ? agentNameWithRole(seat.agent) : "";
  return `${who}: ${SEAT_STATE_LABELS[seat.state]} — ${seatNarration(seat, phase)}`;
}

/** The text of the message window: the writer's line, then the second's when one is seated. */
export function officeMessage(
  scene: OfficeScene<PresentableAgent>,
  phases: { writer: WalkPhase; second: WalkPhase },
): string {
  const first = scene.writer.agent
    ? seatLine(scene.writer, phases.writer)
    : "まだ机に立つAI社員がいません。";
  return scene.second.agent ? `${first} ／ ${seatLine(scene.second, phases.second)}` : first;
}
