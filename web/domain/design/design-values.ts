import {
  CERTAINTY_SECTIONS,
  CERTAINTY_VALUES,
  MEDIUM_KEYS,
  SECTION_FIELD_KEYS,
  WIZARD_STEP_IDS,
  type BusinessDesign,
  type CertaintyEntry,
  type CertaintyMap,
  type CertaintySection,
  type MediaChoice,
} from "./business-design";
import { isOneOf, normalizeSection, requiredDesignId, validateWizardStepIndex } from "./validation";

/** Every medium, in the fixed order, not yet decided. */
export function defaultMediaChoices(): MediaChoice[] {
  return MEDIUM_KEYS.map((mediumKey) => ({ mediumKey, usage: "undecided" }));
}

export function emptyCertaintyMap(): CertaintyMap {
  return Object.fromEntries(CERTAINTY_SECTIONS.map((section) => [section, {}])) as CertaintyMap;
}

/** A new design: nothing filled in, every medium undecided, no marks and no questions. */
export function createEmptyBusinessDesign(
  designId: string,
  companyId: string,
  time: string,
): BusinessDesign {
  return {
    designId: requiredDesignId(designId, "design id"),
    companyId: requiredDesignId(companyId, "company id"),
    status: "draft",
    wizardStepIndex: 0,
    schemaVersion: 1,
    createdAt: time,
    updatedAt: time,
    currentState: normalizeSection("current_state", {}),
    theme: normalizeSection("theme", {}),
    target: normalizeSection("target", {}),
    concept: normalizeSection("concept", {}),
    offer: normalizeSection("offer", {}),
    acquisition: normalizeSection("acquisition", {}),
    media: defaultMediaChoices(),
    funnel: [],
    roadmap: [],
    certainties: emptyCertaintyMap(),
    unresolved: [],
  };
}

/**
 * Every section and field key, in order, always with a value: the stored mark when it is a known
 * certainty, else `unknown`. 48 entries in all.
 */
export function certaintyMatrix(certainties: Partial<CertaintyMap>): CertaintyMap {
  const matrix = emptyCertaintyMap();
  for (const section of CERTAINTY_SECTIONS) {
    const stored = certainties[section] ?? {};
    for (const key of SECTION_FIELD_KEYS[section]) {
      const value = Object.hasOwn(stored, key) ? stored[key] : undefined;
      matrix[section][key] = isOneOf(CERTAINTY_VALUES, value) ? value : "unknown";
    }
  }
  return matrix;
}

/** The marks of "save as unconfirmed": every field key of the section set to `unknown`. */
export function sectionMarkedUnknown(section: CertaintySection): CertaintyEntry[] {
  return SECTION_FIELD_KEYS[section].map((fieldKey) => ({
    section,
    fieldKey,
    certainty: "unknown",
  }));
}

export interface WizardProgress {
  stepNumber: number;
  stepCount: number;
  percent: number;
}

/** Step n of 10 and its rounded percentage: 10 % on the first step, 100 % on the review. */
export function wizardProgress(wizardStepIndex: number): WizardProgress {
  const stepCount = WIZARD_STEP_IDS.length;
  const stepNumber = validateWizardStepIndex(wizardStepIndex) + 1;
  return { stepNumber, stepCount, percent: Math.round((stepNumber / stepCount) * 100) };
}
