import { optionalText, requiredText, textLength, trimText } from "../shared";
import {
  AGENT_LIFECYCLE_STATUSES,
  DANGEROUS_TOOLS,
  DEPARTMENTS,
  type Agent,
  type Department,
  type JsonObject,
} from "./agent";
import { AgentValidationError as Invalid } from "./errors";

export const AGENT_TEXT_MAX = 120;
export const ROLE_KEY_MAX = 80;
export const LIST_ITEM_MAX = 200;
const SEMANTIC_VERSION_MAX = 32;
const TIMESTAMP_MAX = 64;

export function isOneOf<T extends string>(list: readonly T[], value: unknown): value is T {
  return typeof value === "string" && (list as readonly string[]).includes(value);
}

export function isJsonObject(value: unknown): value is JsonObject {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

/** Trimmed text of 1 to `max` UTF-16 units; anything that is not text counts as missing. */
export function requiredAgentText(value: unknown, label: string, max: number): string {
  return requiredText(typeof value === "string" ? value : null, label, max, Invalid);
}

/**
 * A list of text: absent gives an empty list; items are trimmed, blanks dropped, repeats
 * dropped (the first kept), each at most 200 units.
 */
export function textList(value: unknown, label: string): string[] {
  if (value === undefined || value === null) return [];
  if (!Array.isArray(value)) throw new Invalid(`${label} must be an array`);
  const items: string[] = [];
  // Indexed so that holes of a sparse list count as items that are not text.
  for (let index = 0; index < value.length; index += 1) {
    const item: unknown = value[index];
    if (typeof item !== "string") throw new Invalid(`${label} items must be strings`);
    const trimmed = trimText(item);
    if (trimmed === "") continue;
    if (textLength(trimmed) > LIST_ITEM_MAX) {
      throw new Invalid(`${label} item must be at most ${LIST_ITEM_MAX} characters`);
    }
    if (!items.includes(trimmed)) items.push(trimmed);
  }
  return items;
}

export function nonEmptyTextList(value: unknown, label: string): string[] {
  const items = textList(value, label);
  if (items.length === 0) throw new Invalid(`${label} must not be empty`);
  return items;
}

export function objectField(value: unknown, label: string): JsonObject {
  if (!isJsonObject(value)) throw new Invalid(`${label} must be an object`);
  return value;
}

export function checkDepartment(value: unknown): Department {
  if (!isOneOf(DEPARTMENTS, value)) throw new Invalid("department is invalid");
  return value;
}

export function checkRoleKey(value: unknown): string {
  const roleKey = requiredAgentText(value, "roleKey", ROLE_KEY_MAX);
  if (!/^[a-z][a-z0-9_]*$/.test(roleKey)) {
    throw new Invalid("roleKey must be snake_case starting with a letter (a-z0-9_)");
  }
  return roleKey;
}

export function checkSemanticVersion(value: unknown): string {
  const version = requiredAgentText(value, "semanticVersion", SEMANTIC_VERSION_MAX);
  if (!/^[0-9]+\.[0-9]+\.[0-9]+$/.test(version)) {
    throw new Invalid("semanticVersion must be MAJOR.MINOR.PATCH");
  }
  return version;
}

/** Tool names compare trimmed, lower-cased, with runs of blanks or hyphens as one underscore. */
function normalizeToolName(tool: string): string {
  return trimText(tool)
    .toLowerCase()
    .replace(/[\s-]+/g, "_");
}

/** Refuses the first tool that is dangerous: no agent gets one without a human's grant. */
export function assertNoDangerousTools(tools: readonly string[], label = "toolPermissions"): void {
  const dangerous = tools.find((tool) => isOneOf(DANGEROUS_TOOLS, normalizeToolName(tool)));
  if (dangerous !== undefined) {
    throw new Invalid(
      `${label} must not include dangerous tool "${dangerous}" without explicit human grant`,
    );
  }
}

function timestamp(value: unknown, label: string): string {
  return requiredAgentText(value, label, TIMESTAMP_MAX);
}

/** Checks an agent read from storage by the rules of the ones written. */
export function checkAgentRecord(value: unknown): Agent {
  if (!isJsonObject(value)) throw new Invalid("invalid agent record");
  if (!isOneOf(AGENT_LIFECYCLE_STATUSES, value.lifecycleStatus)) {
    throw new Invalid("invalid lifecycleStatus");
  }
  return {
    agentId: requiredAgentText(value.agentId, "agentId", AGENT_TEXT_MAX),
    companyId: requiredAgentText(value.companyId, "companyId", AGENT_TEXT_MAX),
    displayName: requiredAgentText(value.displayName, "displayName", AGENT_TEXT_MAX),
    department: checkDepartment(value.department),
    roleKey: checkRoleKey(value.roleKey),
    lifecycleStatus: value.lifecycleStatus,
    activeVersionId: optionalText(
      value.activeVersionId,
      "activeVersionId",
      AGENT_TEXT_MAX,
      Invalid,
    ),
    createdAt: timestamp(value.createdAt, "createdAt"),
    updatedAt: timestamp(value.updatedAt, "updatedAt"),
    schemaVersion: 1,
  };
}
