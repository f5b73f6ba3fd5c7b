import { ROADMAP_STEP_STATUSES, type RoadmapStep, type RoadmapStepStatus } from "./business-design";
import { BusinessDesignValidationError as Invalid } from "./errors";
import {
  byOrderIndex,
  claimOrderIndex,
  claimUnique,
  fieldsOf,
  isOneOf,
  optionalDesignText,
  requiredDesignId,
  requiredDesignText,
} from "./validation";

interface CheckedStep {
  stepId: string;
  orderIndex: number;
  status: RoadmapStepStatus;
  title: string;
  dependsOn: unknown[];
  fields: Record<string, unknown>;
}

/**
 * The zero-to-one roadmap in ascending order index. Every step's own fields are checked before
 * any dependency is looked at; dependencies must name other steps of the list and form no cycle.
 */
export function validateRoadmap(value: unknown): RoadmapStep[] {
  if (!Array.isArray(value)) throw new Invalid("roadmap must be an array");
  const steps = checkSteps(value);
  const stepIds = new Set(steps.map((step) => step.stepId));
  for (const step of steps) {
    for (const dependency of step.dependsOn) {
      if (!stepIds.has(dependency as string)) {
        throw new Invalid(`roadmap dependency missing: ${String(dependency)}`);
      }
      if (dependency === step.stepId) throw new Invalid("roadmap step cannot depend on itself");
    }
  }
  assertAcyclic(steps);
  return byOrderIndex(steps.map(toRoadmapStep));
}

function checkSteps(value: unknown[]): CheckedStep[] {
  const ids = new Set<string>();
  const indexes = new Set<number>();
  return value.map((entry) => {
    const fields = fieldsOf(entry);
    const stepId = requiredDesignId(fields.stepId, "roadmap step id");
    claimUnique(ids, stepId, "duplicate roadmap step id");
    const orderIndex = claimOrderIndex(fields.orderIndex, indexes, "roadmap");
    const status = fields.status;
    if (!isOneOf(ROADMAP_STEP_STATUSES, status)) throw new Invalid("invalid roadmap status");
    const title = requiredDesignText(fields.title, "roadmap title", 200);
    const dependsOn = fields.dependsOn ?? [];
    if (!Array.isArray(dependsOn)) throw new Invalid("roadmap dependsOn must be an array");
    return { stepId, orderIndex, status, title, dependsOn, fields };
  });
}

/**
 * Depth-first walk from every step in list order; meeting a step that is still on the current
 * path closes a cycle. Iterative, so a long chain cannot exhaust the call stack.
 */
function assertAcyclic(steps: CheckedStep[]): void {
  const dependencies = new Map(steps.map((step) => [step.stepId, step.dependsOn as string[]]));
  const state = new Map<string, "on_path" | "finished">();
  for (const { stepId } of steps) {
    if (state.has(stepId)) continue;
    state.set(stepId, "on_path");
    const path = [{ stepId, next: 0 }];
    while (path.length > 0) {
      const top = path[path.length - 1];
      const next = dependencies.get(top.stepId)![top.next++];
      if (next === undefined) {
        state.set(top.stepId, "finished");
        path.pop();
      } else if (state.get(next) === "on_path") {
        throw new Invalid("roadmap has a dependency cycle");
      } else if (!state.has(next)) {
        state.set(next, "on_path");
        path.push({ stepId: next, next: 0 });
      }
    }
  }
}

function toRoadmapStep(step: CheckedStep): RoadmapStep {
  const { fields, status } = step;
  return {
    stepId: step.stepId,
    title: step.title,
    description: optionalDesignText(fields.description, "roadmap description"),
    orderIndex: step.orderIndex,
    status,
    // A completion time means nothing once a step is reopened.
    completedAt:
      status === "completed" ? optionalDesignText(fields.completedAt, "completedAt", 64) : null,
    notes: optionalDesignText(fields.notes, "roadmap notes"),
    dependsOn: [...new Set(step.dependsOn as string[])],
  };
}
