// Hand-off documents of small designs, for tests of what the HR diagnosis makes of them.
import type { BusinessDesignHandoff, BusinessDesignPatch } from "../domain/design/business-design";
import { applyBusinessDesignPatch } from "../domain/design/design-patch";
import { createEmptyBusinessDesign } from "../domain/design/design-values";
import { buildBusinessDesignHandoff } from "../domain/design/handoff";
import { fullDesign } from "./design-fixture";

export const HANDOFF_TIME = "2025-03-01T09:00:00.000Z";

/** The hand-off of an empty design with `patch` applied. */
export function handoffOf(patch: BusinessDesignPatch, companyId = "cmp_1"): BusinessDesignHandoff {
  const design = createEmptyBusinessDesign("bd_1", companyId, HANDOFF_TIME);
  return buildBusinessDesignHandoff(
    applyBusinessDesignPatch(design, patch, HANDOFF_TIME),
    HANDOFF_TIME,
  );
}

/** The hand-off of the full fixture design: every rule fires. */
export function fullHandoff(companyId = "cmp_1"): BusinessDesignHandoff {
  return buildBusinessDesignHandoff(fullDesign("bd_full", companyId), HANDOFF_TIME);
}
