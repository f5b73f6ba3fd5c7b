// The rules every value of a business design passes before it is stored. Each throws
// BusinessDesignValidationError on the first rule broken, in the order the fields are listed.
import { optionalText, requiredText } from "../shared";
import {
  CERTAINTY_SECTIONS,
  CERTAINTY_VALUES,
  DESIGN_STATUSES,
  MEDIA_USAGES,
  MEDIUM_KEYS,
  SECTION_FIELD_KEYS,
  TEXT_FIELD_COLUMNS,
  WIZARD_STEP_IDS,
  type BusinessDesign,
  type CertaintyEntry,
  type DesignStatus,
  type FunnelNode,
  type MediaChoice,
  type TextSection,
  type TextSectionId,
  type UnresolvedQuestion,
} from "./business-design";
import { BusinessDesignValidationError as Invalid } from "./errors";

export const DESIGN_TEXT_MAX = 2000;
export const DESIGN_ID_MAX = 120;

export function optionalDesignText(
  value: unknown,
  label: string,
  max = DESIGN_TEXT_MAX,
): string | null {
  return optionalText(value, label, max, Invalid);
}

export function requiredDesignText(value: unknown, label: string, max: number): string {
  return requiredText(value, label, max, Invalid);
}

export function requiredDesignId(value: unknown, label: string): string {
  return requiredText(value, label, DESIGN_ID_MAX, Invalid);
}

export function isOneOf<T>(list: readonly T[], value: unknown): value is T {
  return (list as readonly unknown[]).includes(value);
}

/** The fields of a list entry; an entry that is no object has none, so its rules report missing. */
export function fieldsOf(value: unknown): Record<string, unknown> {
  return typeof value === "object" && value !== null ? (value as Record<string, unknown>) : {};
}

/** Adds `item` to `seen`, failing with `duplicateMessage` when it is already there. */
export function claimUnique<T>(seen: Set<T>, item: T, duplicateMessage: string): T {
  if (seen.has(item)) throw new Invalid(duplicateMessage);
  seen.add(item);
  return item;
}

/** An order index of a funnel or roadmap list: an integer of at least 0, unique in its list. */
export function claimOrderIndex(value: unknown, seen: Set<number>, list: string): number {
  if (typeof value !== "number" || !Number.isInteger(value) || value < 0) {
    throw new Invalid(`${list} order index is invalid`);
  }
  return claimUnique(seen, value, `duplicate ${list} order index`);
}

export function byOrderIndex<T extends { orderIndex: number }>(items: T[]): T[] {
  return [...items].sort((a, b) => a.orderIndex - b.orderIndex);
}

/**
 * The full record of a text section from a partial one (missing fields count as null): every
 * field trimmed, blank made null, at most 2000 characters.
 */
export function normalizeSection<Id extends TextSectionId>(
  sectionId: Id,
  value: unknown,
): TextSection<Id> {
  const fields = fieldsOf(value);
  const section: Record<string, string | null> = {};
  for (const key of SECTION_FIELD_KEYS[sectionId]) {
    section[key] = optionalDesignText(fields[key], TEXT_FIELD_COLUMNS[key].replaceAll("_", " "));
  }
  return section as TextSection<Id>;
}

/** The owner's media choices in input order; media left out stay out. */
export function validateMediaList(value: unknown): MediaChoice[] {
  if (!Array.isArray(value)) throw new Invalid("media must be an array");
  const seen = new Set<string>();
  return value.map((entry) => {
    const { mediumKey, usage } = fieldsOf(entry);
    if (!isOneOf(MEDIUM_KEYS, mediumKey))
      throw new Invalid(`invalid medium key: ${String(mediumKey)}`);
    if (!isOneOf(MEDIA_USAGES, usage)) throw new Invalid(`invalid media usage for ${mediumKey}`);
    claimUnique(seen, mediumKey, `duplicate medium key: ${mediumKey}`);
    return { mediumKey, usage };
  });
}

/** The sales funnel, from the lowest order index (top) to the highest. */
export function validateFunnel(value: unknown): FunnelNode[] {
  if (!Array.isArray(value)) throw new Invalid("funnel must be an array");
  const ids = new Set<string>();
  const indexes = new Set<number>();
  const nodes = value.map((entry): FunnelNode => {
    const node = fieldsOf(entry);
    const nodeId = requiredDesignId(node.nodeId, "funnel node id");
    claimUnique(ids, nodeId, "duplicate funnel node id");
    return {
      nodeId,
      orderIndex: claimOrderIndex(node.orderIndex, indexes, "funnel"),
      channelKey: requiredDesignText(node.channelKey, "funnel channel", 80),
      label: requiredDesignText(node.label, "funnel label", 200),
    };
  });
  return byOrderIndex(nodes);
}

/**
 * Open questions in input order. Repeated ids are left to the database, whose key refuses them
 * and so fails the whole save.
 */
export function validateUnresolvedList(value: unknown): UnresolvedQuestion[] {
  if (!Array.isArray(value)) throw new Invalid("unresolved must be an array");
  return value.map((entry): UnresolvedQuestion => {
    const item = fieldsOf(entry);
    const itemId = requiredDesignId(item.itemId, "unresolved id");
    const question = requiredDesignText(item.question, "unresolved question", DESIGN_TEXT_MAX);
    const section = item.section ?? null;
    if (section !== null && !isOneOf(CERTAINTY_SECTIONS, section)) {
      throw new Invalid("invalid unresolved section");
    }
    const createdAt = requiredDesignText(item.createdAt, "unresolved createdAt", 64);
    return { itemId, question, section, createdAt };
  });
}

/** One certainty mark: a known section, one of its field keys, and a known value. */
export function validateCertaintyEntry(
  section: unknown,
  fieldKey: unknown,
  certainty: unknown,
): CertaintyEntry {
  if (!isOneOf(CERTAINTY_SECTIONS, section)) throw new Invalid("invalid certainty section");
  const key = requiredDesignText(fieldKey, "field key", 80);
  if (!isOneOf(SECTION_FIELD_KEYS[section], key)) {
    throw new Invalid(`unknown field key for section ${section}: ${key}`);
  }
  if (!isOneOf(CERTAINTY_VALUES, certainty)) {
    throw new Invalid("certainty must be confirmed, hypothesis, or unknown");
  }
  return { section, fieldKey: key, certainty };
}

/** Only the owner confirms: a value proposed by an AI may be a hypothesis or unknown. */
export function assertAiProposalCertainty(certainty: unknown): void {
  if (certainty === "confirmed") {
    throw new Invalid("AI proposals cannot be saved as confirmed without human approval");
  }
}

export function validateWizardStepIndex(value: unknown): number {
  if (
    typeof value !== "number" ||
    !Number.isInteger(value) ||
    value < 0 ||
    value >= WIZARD_STEP_IDS.length
  ) {
    throw new Invalid("wizard step index is invalid");
  }
  return value;
}

export function validateDesignStatus(value: unknown): DesignStatus {
  if (!isOneOf(DESIGN_STATUSES, value)) throw new Invalid("invalid design status");
  return value;
}

export function assertDesignBoundToCompany(design: BusinessDesign, companyId: string): void {
  if (design.companyId !== companyId) {
    throw new Invalid("business design is not bound to this company");
  }
}
