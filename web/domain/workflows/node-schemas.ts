// The schemas each kind of node takes and gives, which edge mappings are checked against before
// a version is activated and values are checked against while a run executes.
import { isJsonObject } from "./definition";
import type { AgentSchemaMap, JsonObject, WorkflowDefinition, WorkflowNode } from "./workflow";

const PAYLOAD = {
  description:
    "Opaque pass-through JSON value from upstream (preserved unchanged through approval)",
};

/** What an approval node receives: a summary to show the owner and a payload to pass on. */
export const approvalInputSchema: JsonObject = {
  type: "object",
  properties: {
    summary: { type: "string", description: "Approval summary" },
    payload: PAYLOAD,
  },
};

/** What an approval node records when the owner approves. */
export const approvalOutputSchema: JsonObject = {
  type: "object",
  properties: {
    payload: PAYLOAD,
    approved: { type: "boolean", description: "Approval decision" },
    comment: { type: "string", description: "Optional comment" },
  },
  required: ["approved"],
};

const emptySchema = (): JsonObject => ({ type: "object", properties: {} });

export function schemaPropertyKeys(schema: unknown): Set<string> {
  if (!isJsonObject(schema) || !isJsonObject(schema.properties)) return new Set();
  return new Set(Object.keys(schema.properties));
}

export function schemaRequiredKeys(schema: unknown): string[] {
  if (!isJsonObject(schema) || !Array.isArray(schema.required)) return [];
  return schema.required.filter((key): key is string => typeof key === "string");
}

/** The input and output schema of a node; an agent whose version is unknown gets empty ones. */
export function resolveNodeSchemas(
  definition: WorkflowDefinition,
  node: WorkflowNode,
  agentSchemas: AgentSchemaMap,
): { input: JsonObject; output: JsonObject } {
  switch (node.type) {
    case "start":
      return { input: emptySchema(), output: definition.inputSchema };
    case "end":
      return { input: definition.outputSchema, output: emptySchema() };
    case "human_approval":
      return { input: approvalInputSchema, output: approvalOutputSchema };
    case "agent": {
      const pinned = agentSchemas.get(node.agentVersionId);
      return pinned
        ? { input: pinned.inputSchema, output: pinned.outputSchema }
        : { input: emptySchema(), output: emptySchema() };
    }
  }
}

export type PropertyType = "string" | "number" | "boolean" | "object" | "array" | "any" | "unknown";

const TYPED = new Set(["string", "number", "boolean", "object", "array"]);

/** The declared type of one property, `any` when it declares none. */
export function propertyTypeOf(schema: unknown, key: string): PropertyType {
  if (!isJsonObject(schema) || !isJsonObject(schema.properties)) return "unknown";
  if (!Object.hasOwn(schema.properties, key)) return "unknown";
  const property = schema.properties[key];
  if (!isJsonObject(property)) return "unknown";
  if (!Object.hasOwn(property, "type")) return "any";
  return TYPED.has(property.type as string) ? (property.type as PropertyType) : "unknown";
}

export function typesCompatible(a: PropertyType, b: PropertyType): boolean {
  return a === "any" || a === "unknown" || b === "any" || b === "unknown" || a === b;
}
