import { trimText } from "../shared";
import type { BusinessDesign, BusinessDesignHandoff } from "./business-design";
import { certaintyMatrix } from "./design-values";
import { BusinessDesignValidationError as Invalid } from "./errors";

/**
 * The hand-off document of a design, generated at `generatedAt`. It leaves out the current
 * state and copies everything it holds, so later edits of the design cannot reach into it.
 */
export function buildBusinessDesignHandoff(
  design: BusinessDesign,
  generatedAt: unknown,
): BusinessDesignHandoff {
  if (typeof design.companyId !== "string" || trimText(design.companyId) === "") {
    throw new Invalid("handoff requires company id");
  }
  if (typeof generatedAt !== "string" || Number.isNaN(Date.parse(generatedAt))) {
    throw new Invalid("handoff generatedAt must be ISO date-time");
  }
  const copy = structuredClone(design);
  return {
    handoffVersion: 1,
    businessDesignSchemaVersion: copy.schemaVersion || 1,
    companyId: copy.companyId,
    designId: copy.designId,
    generatedAt,
    businessTheme: copy.theme,
    target: copy.target,
    concept: copy.concept,
    offer: copy.offer,
    media: copy.media,
    acquisition: copy.acquisition,
    salesFunnel: copy.funnel,
    zeroToOneRoadmap: copy.roadmap,
    factsHypothesesUnknown: certaintyMatrix(copy.certainties),
    unresolvedQuestions: copy.unresolved,
  };
}
