// Edits of the wizard's working copy and the change set a step's save hands to the service.
// Nothing here stores anything; the shell saves the change set.
import {
  CERTAINTY_SECTIONS,
  MEDIUM_KEYS,
  sectionMarkedUnknown,
  WIZARD_STEP_IDS,
  type BusinessDesign,
  type BusinessDesignPatch,
  type CertaintySection,
  type FunnelNode,
  type MediaChoice,
  type MediaUsage,
  type MediumKey,
  type RoadmapStep,
  type RoadmapStepStatus,
} from "../../domain/design";
import { newId, nowIso, trimText } from "../../domain/shared";

/** The whole media list anew, in the fixed order, with one medium's usage changed. */
export function withMediaUsage(
  media: readonly MediaChoice[],
  mediumKey: MediumKey,
  usage: MediaUsage,
): MediaChoice[] {
  return MEDIUM_KEYS.map((key) => ({
    mediumKey: key,
    usage:
      key === mediumKey
        ? usage
        : (media.find((choice) => choice.mediumKey === key)?.usage ?? "undecided"),
  }));
}

const renumber = <T extends { orderIndex: number }>(items: readonly T[]): T[] =>
  items.map((item, orderIndex) => ({ ...item, orderIndex }));

export const byOrder = <T extends { orderIndex: number }>(items: readonly T[]): T[] =>
  [...items].sort((a, b) => a.orderIndex - b.orderIndex);

export function newFunnelNode(index: number): FunnelNode {
  return { nodeId: newId("fn"), orderIndex: index, channelKey: "sns", label: "" };
}

export const funnelEdits = {
  add: (nodes: readonly FunnelNode[]) => renumber([...nodes, newFunnelNode(nodes.length)]),
  remove: (nodes: readonly FunnelNode[], index: number) =>
    renumber(nodes.filter((_, i) => i !== index)),
  change: (nodes: readonly FunnelNode[], index: number, change: Partial<FunnelNode>) =>
    renumber(nodes.map((node, i) => (i === index ? { ...node, ...change } : node))),
};

export function newRoadmapStep(index: number): RoadmapStep {
  return {
    stepId: newId("rs"),
    title: "",
    description: null,
    orderIndex: index,
    status: "not_started",
    completedAt: null,
    notes: null,
    dependsOn: [],
  };
}

export const roadmapEdits = {
  add: (steps: readonly RoadmapStep[]) => renumber([...steps, newRoadmapStep(steps.length)]),
  /** Removes the step and every dependency on it. */
  remove: (steps: readonly RoadmapStep[], index: number) => {
    const removedId = steps[index]?.stepId;
    return renumber(
      steps
        .filter((_, i) => i !== index)
        .map((step) => ({ ...step, dependsOn: step.dependsOn.filter((id) => id !== removedId) })),
    );
  },
  change: (steps: readonly RoadmapStep[], index: number, change: Partial<RoadmapStep>) =>
    renumber(steps.map((step, i) => (i === index ? { ...step, ...change } : step))),
  /** A completed step keeps its completion time (or takes now); any other status clears it. */
  status: (steps: readonly RoadmapStep[], index: number, status: RoadmapStepStatus) =>
    roadmapEdits.change(steps, index, {
      status,
      completedAt: status === "completed" ? (steps[index]?.completedAt ?? nowIso()) : null,
    }),
  description: (steps: readonly RoadmapStep[], index: number, text: string) =>
    roadmapEdits.change(steps, index, { description: text === "" ? null : text }),
};

export type SaveKind = "previous" | "next" | "save" | "unknown" | "exit";

function sectionOfStep(stepIndex: number): CertaintySection | null {
  const id = WIZARD_STEP_IDS[stepIndex];
  return (CERTAINTY_SECTIONS as readonly string[]).includes(id ?? "")
    ? (id as CertaintySection)
    : null;
}

/** The change set of one wizard button (every button but "完了"). */
export function buildStepSave(
  copy: BusinessDesign,
  stepIndex: number,
  kind: SaveKind,
  question: string,
): BusinessDesignPatch {
  const section = sectionOfStep(stepIndex);
  const trimmed = trimText(question);
  const unresolved =
    trimmed === ""
      ? copy.unresolved
      : [
          ...copy.unresolved,
          { itemId: newId("uq"), question: trimmed, section, createdAt: nowIso() },
        ];
  const target =
    kind === "previous"
      ? Math.max(0, stepIndex - 1)
      : kind === "next"
        ? Math.min(WIZARD_STEP_IDS.length - 1, stepIndex + 1)
        : stepIndex;
  return {
    ...(kind === "previous" ? {} : { status: "in_progress" as const }),
    wizardStepIndex: target,
    currentState: copy.currentState,
    theme: copy.theme,
    target: copy.target,
    concept: copy.concept,
    offer: copy.offer,
    acquisition: copy.acquisition,
    media: copy.media,
    funnel: copy.funnel,
    roadmap: copy.roadmap,
    unresolved,
    certainties: kind === "unknown" && section ? sectionMarkedUnknown(section) : [],
  };
}
