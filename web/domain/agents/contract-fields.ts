// The agent page edits input and output schemas as flat field lists. These conversions never
// throw: whatever a schema holds beyond type, properties and required is not represented.
import { trimText } from "../shared";
import { CONTRACT_FIELD_TYPES, type ContractField, type JsonObject } from "./agent";
import { isJsonObject, isOneOf } from "./validation";

const fieldType = (value: unknown) => (isOneOf(CONTRACT_FIELD_TYPES, value) ? value : "string");
const textOr = (value: unknown) => (typeof value === "string" ? value : "");

/** An object schema of the fields; a later field with the same key replaces the earlier one. */
export function fieldsToSchema(fields: readonly ContractField[]): JsonObject {
  const properties: JsonObject = {};
  const required: string[] = [];
  for (const field of fields) {
    const key = trimText(textOr(field.key));
    if (key === "") continue;
    properties[key] = { type: fieldType(field.type), description: textOr(field.description) };
    if (field.required && !required.includes(key)) required.push(key);
  }
  return required.length > 0
    ? { type: "object", properties, required }
    : { type: "object", properties };
}

/** One field per property of the schema, in order; blank keys are skipped. */
export function schemaToFields(schema: unknown): ContractField[] {
  if (!isJsonObject(schema) || !isJsonObject(schema.properties)) return [];
  const required = Array.isArray(schema.required)
    ? schema.required.filter((key): key is string => typeof key === "string")
    : [];
  return Object.entries(schema.properties)
    .filter(([key]) => trimText(key) !== "")
    .map(([key, property]) => {
      const described = isJsonObject(property) ? property : {};
      return {
        key,
        type: fieldType(described.type),
        required: required.includes(key),
        description: textOr(described.description),
      };
    });
}

/** Fields stored as JSON text; anything unreadable gives no fields. */
export function parseContractFieldsJson(text: string | null | undefined): ContractField[] {
  if (!text) return [];
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch {
    return [];
  }
  if (!Array.isArray(parsed)) return [];
  return parsed.flatMap((entry: unknown) => {
    if (!isJsonObject(entry) || typeof entry.key !== "string") return [];
    const key = trimText(entry.key);
    if (key === "") return [];
    return [
      {
        key,
        type: fieldType(entry.type),
        required: Boolean(entry.required),
        description: textOr(entry.description),
      },
    ];
  });
}
