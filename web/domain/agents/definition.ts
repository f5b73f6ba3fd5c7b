import { schemaRefusalText } from "../engine/engine-errors";
import { schemaRefusal } from "../engine/schema-validator";
import { newId, sha256Hex, stableStringify } from "../shared";
import type { AgentDefinition, AgentVersion, JsonObject } from "./agent";
import { AgentValidationError } from "./errors";
import {
  assertNoDangerousTools,
  checkDepartment,
  checkSemanticVersion,
  isJsonObject,
  nonEmptyTextList,
  objectField,
  requiredAgentText,
  textList,
} from "./validation";

const emptyObjectSchema = (): JsonObject => ({ type: "object", properties: {} });

/**
 * The definition with every field checked and cleaned, keys in stored order; other keys are
 * dropped. The tools are checked first, so a dangerous tool is reported before anything else.
 */
export function normalizeAgentDefinition(value: unknown): AgentDefinition {
  if (!isJsonObject(value)) throw new AgentValidationError("definition must be an object");
  const toolPermissions = textList(value.toolPermissions, "toolPermissions");
  assertNoDangerousTools(toolPermissions);
  return {
    name: requiredAgentText(value.name, "name", 120),
    department: checkDepartment(value.department),
    role: requiredAgentText(value.role, "role", 200),
    purpose: requiredAgentText(value.purpose, "purpose", 4000),
    responsibilities: nonEmptyTextList(value.responsibilities, "responsibilities"),
    instructions: requiredAgentText(value.instructions, "instructions", 4000),
    inputSchema: objectField(value.inputSchema, "inputSchema"),
    outputSchema: objectField(value.outputSchema, "outputSchema"),
    skills: textList(value.skills, "skills"),
    knowledgeRefs: textList(value.knowledgeRefs, "knowledgeRefs"),
    toolPermissions,
    qualityRules: textList(value.qualityRules, "qualityRules"),
    evaluationMetrics: textList(value.evaluationMetrics, "evaluationMetrics"),
    connectedAgents: textList(value.connectedAgents, "connectedAgents"),
  };
}

/**
 * Refuses a definition whose input or output schema the run-time checks cannot hold, naming the
 * keyword: saved, it would fail every run only after the paid reply.
 */
export function assertSupportedSchemas(definition: AgentDefinition): void {
  const schemas = [
    [definition.inputSchema, "inputSchema", "入力の形（inputSchema）"],
    [definition.outputSchema, "outputSchema", "出力の形（outputSchema）"],
  ] as const;
  for (const [schema, label, what] of schemas) {
    const refusal = schemaRefusal(schema, label);
    if (refusal) {
      throw new AgentValidationError(
        schemaRefusalText(refusal, what, "その指定を外してから保存してください。"),
      );
    }
  }
}

/** A full definition from a partial one: absent or null fields take their defaults. */
export function defaultAgentDefinition(partial: Partial<AgentDefinition> = {}): AgentDefinition {
  const defaults: AgentDefinition = {
    name: "New Agent",
    department: "other",
    role: "role",
    purpose: "Purpose pending review",
    responsibilities: ["To be defined"],
    instructions: "Follow company policy. Do not invent facts.",
    inputSchema: emptyObjectSchema(),
    outputSchema: emptyObjectSchema(),
    skills: [],
    knowledgeRefs: [],
    toolPermissions: [],
    qualityRules: [],
    evaluationMetrics: [],
    connectedAgents: [],
  };
  const merged: Record<string, unknown> = { ...defaults };
  for (const [key, value] of Object.entries(partial)) {
    if (value !== undefined && value !== null) merged[key] = value;
  }
  return normalizeAgentDefinition(merged);
}

/** sha256 of the canonical JSON of the normalised definition: what pins and checks compare. */
export function agentDefinitionHash(definition: unknown): Promise<string> {
  return sha256Hex(stableStringify(normalizeAgentDefinition(definition)));
}

/** MAJOR.MINOR.(PATCH+1) without leading zeros: "1.02.007" gives "1.2.8". */
/** An agent's first version: a 1.0.0 draft of the definition, made at `now`. */
export async function firstDraftVersion(
  agentId: string,
  definition: AgentDefinition,
  now: string,
): Promise<AgentVersion> {
  return {
    agentVersionId: newId("agv"),
    agentId,
    semanticVersion: "1.0.0",
    definition,
    versionStatus: "draft",
    createdAt: now,
    activatedAt: null,
    definitionHash: await agentDefinitionHash(definition),
  };
}

export function nextPatchVersion(semanticVersion: string): string {
  const [major, minor, patch] = checkSemanticVersion(semanticVersion).split(".").map(BigInt);
  return `${major}.${minor}.${patch + 1n}`;
}
