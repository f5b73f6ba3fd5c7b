import {
  CERTAINTY_SECTIONS,
  TEXT_SECTION_FIELDS,
  TEXT_SECTION_IDS,
  type BusinessDesign,
  type BusinessDesignPatch,
  type CertaintyMap,
  type DesignStatus,
} from "./business-design";
import { BusinessDesignValidationError as Invalid } from "./errors";
import { validateRoadmap } from "./roadmap";
import {
  fieldsOf,
  normalizeSection,
  validateCertaintyEntry,
  validateDesignStatus,
  validateFunnel,
  validateMediaList,
  validateUnresolvedList,
  validateWizardStepIndex,
} from "./validation";

/**
 * The design after a save: a given status and step index replace the stored ones (the first save
 * of a draft makes it `in_progress`), sections merge field by field, lists replace the stored
 * lists, and certainty marks apply in order. Every value passes its rule first, so a patch that
 * breaks one throws before anything could be written.
 */
export function applyBusinessDesignPatch(
  stored: BusinessDesign,
  patch: BusinessDesignPatch,
  updatedAt: string,
): BusinessDesign {
  const changes = fieldsOf(patch);
  const design: BusinessDesign = { ...stored, updatedAt, status: nextStatus(stored, changes) };
  if (changes.wizardStepIndex !== undefined) {
    design.wizardStepIndex = validateWizardStepIndex(changes.wizardStepIndex);
  }
  for (const sectionId of TEXT_SECTION_IDS) {
    const field = TEXT_SECTION_FIELDS[sectionId];
    if (changes[field] === undefined) continue;
    const merged = overlay(stored[field], changes[field]);
    (design as Record<typeof field, unknown>)[field] = normalizeSection(sectionId, merged);
  }
  if (changes.media !== undefined) design.media = validateMediaList(changes.media);
  if (changes.funnel !== undefined) design.funnel = validateFunnel(changes.funnel);
  if (changes.roadmap !== undefined) design.roadmap = validateRoadmap(changes.roadmap);
  if (changes.unresolved !== undefined) {
    design.unresolved = validateUnresolvedList(changes.unresolved);
  }
  if (changes.certainties !== undefined) {
    design.certainties = withCertainties(stored.certainties, changes.certainties);
  }
  return design;
}

function nextStatus(stored: BusinessDesign, changes: Record<string, unknown>): DesignStatus {
  if (changes.status !== undefined) return validateDesignStatus(changes.status);
  return stored.status === "draft" ? "in_progress" : stored.status;
}

/** The stored section with the fields the patch names laid over it; undefined names nothing. */
function overlay(stored: object, partial: unknown): Record<string, unknown> {
  const merged: Record<string, unknown> = { ...stored };
  for (const [key, value] of Object.entries(fieldsOf(partial))) {
    if (value !== undefined) merged[key] = value;
  }
  return merged;
}

function withCertainties(stored: CertaintyMap, entries: unknown): CertaintyMap {
  if (!Array.isArray(entries)) throw new Invalid("certainties must be an array");
  const certainties = Object.fromEntries(
    CERTAINTY_SECTIONS.map((section) => [section, { ...stored[section] }]),
  ) as CertaintyMap;
  for (const entry of entries) {
    const { section, fieldKey, certainty } = fieldsOf(entry);
    const mark = validateCertaintyEntry(section, fieldKey, certainty);
    certainties[mark.section][mark.fieldKey] = mark.certainty;
  }
  return certainties;
}
