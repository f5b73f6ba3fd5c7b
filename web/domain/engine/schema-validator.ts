// Run-time checks of JSON values against the small subset of JSON Schema draft-07 that workflow
// and agent definitions may use. Schemas are interpreted, never turned into code: the page's
// security policy forbids eval and `new Function`. Anything outside the subset is refused rather
// than ignored, so an owner never believes a rule holds that nothing checks.
import { stableStringify } from "../shared";
import { ValidationRuntimeError } from "./engine-errors";

/** The first violation found in a value. `path` is empty for the value itself. */
export interface SchemaViolation {
  keyword: string;
  path: string;
  message: string;
  params: {
    type?: string;
    limit?: number;
    missingProperty?: string;
    additionalProperty?: string;
  };
}

const ANNOTATIONS = ["$schema", "$id", "$comment", "title", "description", "default", "examples"];
const ASSERTIONS = [
  "type",
  "properties",
  "required",
  "additionalProperties",
  "items",
  "minLength",
  "maxLength",
  "minimum",
  "maximum",
  "enum",
  "const",
];
const KEYWORDS = new Set([...ANNOTATIONS, ...ASSERTIONS]);
const TYPE_NAMES = new Set(["null", "boolean", "object", "array", "number", "string", "integer"]);
const DRAFT_07 = "http://json-schema.org/draft-07/schema";

/** A checked schema object, holding only what the value search needs. */
interface CompiledSchema {
  constText?: string;
  enumTexts?: string[];
  types?: string[];
  minLength?: number;
  maxLength?: number;
  minimum?: number;
  maximum?: number;
  items?: CompiledSchema | CompiledSchema[];
  required?: string[];
  /** In the schema's key order. */
  properties?: Map<string, CompiledSchema>;
  additionalProperties?: boolean | CompiledSchema;
}

// Keyed by the canonical text of a schema, so equal content compiles once whatever the label or
// the object identity. Entries live as long as the page; schemas are few and small.
const compiled = new Map<string, CompiledSchema>();

/** Throws ValidationRuntimeError unless `value` conforms to `schema`; `label` begins every message. */
export function validateAgainstSchema(value: unknown, schema: unknown, label: string): void {
  const violation = firstViolation(value, compiledSchema(schema, label), []);
  if (violation) {
    throw new ValidationRuntimeError(
      formatViolation(label, violation),
      "schema_validation_failed",
      undefined,
      {
        keyword: violation.keyword,
        path: violation.path,
        missingProperty: violation.params.missingProperty,
      },
    );
  }
}

/**
 * The refusal of a schema outside the supported subset (its code is never
 * "schema_validation_failed"), or null; a schema that passes is kept compiled for later checks.
 */
export function schemaRefusal(schema: unknown, label: string): ValidationRuntimeError | null {
  try {
    compiledSchema(schema, label);
    return null;
  } catch (error) {
    if (error instanceof ValidationRuntimeError) return error;
    throw error;
  }
}

function compiledSchema(schema: unknown, label: string): CompiledSchema {
  if (!isJsonObject(schema)) {
    throw new ValidationRuntimeError(
      `${label}: invalid or unsupported schema form — object schema required`,
      typeof schema === "boolean" ? "unsupported_schema_form" : "invalid_schema",
    );
  }
  const key = stableStringify(schema);
  let root = compiled.get(key);
  if (!root) {
    root = compileRoot(schema, label);
    compiled.set(key, root);
  }
  return root;
}

function isJsonObject(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

function compileRoot(schema: Record<string, unknown>, label: string): CompiledSchema {
  if (Object.hasOwn(schema, "$schema")) {
    const dialect = schema.$schema;
    if (typeof dialect !== "string" || !dialect.startsWith(DRAFT_07)) {
      throw new ValidationRuntimeError(
        `${label}: unsupported schema dialect "${String(dialect)}" (only draft-07 is supported)`,
        "unsupported_schema_dialect",
      );
    }
  }
  return compileSchema(schema, [], label);
}

function invalidSchema(label: string, problem: string): ValidationRuntimeError {
  return new ValidationRuntimeError(`${label}: invalid schema — ${problem}`, "invalid_schema");
}

/** Checks one schema object, depth first, and compiles it. `at` is its location. */
function compileSchema(schema: unknown, at: string[], label: string): CompiledSchema {
  const location = at.length === 0 ? "/" : at.join(".");
  if (!isJsonObject(schema)) {
    throw invalidSchema(label, `schema at "${location}" must be an object`);
  }
  if (Object.hasOwn(schema, "$ref")) {
    const ref = schema.$ref;
    if (typeof ref !== "string") {
      throw invalidSchema(label, `"$ref" at "${location}" must be a string`);
    }
    if (/^https?:/i.test(ref)) {
      throw new ValidationRuntimeError(
        `${label}: schema contains unsupported remote $ref at "${location}"`,
        "unsupported_remote_ref",
      );
    }
    throw invalidSchema(label, `unsupported $ref at "${location}"`);
  }
  const unknown = Object.keys(schema).find((key) => !KEYWORDS.has(key));
  if (unknown !== undefined) {
    throw new ValidationRuntimeError(
      `${label}: unsupported schema keyword "${unknown}" at "${location}"`,
      "unsupported_schema_keyword",
      unknown,
    );
  }

  const result: CompiledSchema = {};
  const has = (keyword: string) => Object.hasOwn(schema, keyword);
  if (has("type")) result.types = compileType(schema.type, label);
  if (has("required")) {
    const required = schema.required;
    if (
      !Array.isArray(required) ||
      !required.every((key) => typeof key === "string") ||
      new Set(required).size !== required.length
    ) {
      throw invalidSchema(label, `"required" must be an array of unique strings`);
    }
    result.required = required as string[];
  }
  if (has("properties")) {
    const properties = schema.properties;
    if (!isJsonObject(properties)) throw invalidSchema(label, `"properties" must be an object`);
    result.properties = new Map(
      Object.entries(properties).map(([name, property]) => [
        name,
        compileSchema(property, [...at, name], label),
      ]),
    );
  }
  if (has("additionalProperties")) {
    const additional = schema.additionalProperties;
    result.additionalProperties =
      typeof additional === "boolean" ? additional : compileSchema(additional, [...at, "*"], label);
  }
  if (has("items")) {
    const items = schema.items;
    result.items = Array.isArray(items)
      ? items.map((item, index) => compileSchema(item, [...at, String(index)], label))
      : compileSchema(items, [...at, "items"], label);
  }
  for (const keyword of ["minLength", "maxLength"] as const) {
    if (!has(keyword)) continue;
    const limit = schema[keyword];
    if (typeof limit !== "number" || !Number.isInteger(limit) || limit < 0) {
      throw invalidSchema(label, `"${keyword}" must be a non-negative integer`);
    }
    result[keyword] = limit;
  }
  for (const keyword of ["minimum", "maximum"] as const) {
    if (!has(keyword)) continue;
    const limit = schema[keyword];
    if (typeof limit !== "number" || !Number.isFinite(limit)) {
      throw invalidSchema(label, `"${keyword}" must be a number`);
    }
    result[keyword] = limit;
  }
  if (has("enum")) {
    if (!Array.isArray(schema.enum)) throw invalidSchema(label, `"enum" must be an array`);
    result.enumTexts = schema.enum.map((member) => stableStringify(member));
  }
  if (has("const")) result.constText = stableStringify(schema.const);
  return result;
}

function compileType(type: unknown, label: string): string[] {
  if (typeof type === "string") {
    if (!TYPE_NAMES.has(type)) throw invalidSchema(label, `unknown type "${type}"`);
    return [type];
  }
  if (!Array.isArray(type)) {
    throw invalidSchema(label, `"type" must be a string or non-empty string[]`);
  }
  if (type.length === 0) throw invalidSchema(label, `"type" array must not be empty`);
  if (new Set(type).size !== type.length) {
    throw invalidSchema(label, `"type" array must have unique entries`);
  }
  for (const name of type) {
    if (typeof name !== "string" || !TYPE_NAMES.has(name)) {
      throw invalidSchema(label, `unknown type "${String(name)}"`);
    }
  }
  return type as string[];
}

function kindMatches(value: unknown, type: string): boolean {
  switch (type) {
    case "null":
      return value === null;
    case "array":
      return Array.isArray(value);
    case "object":
      return isJsonObject(value);
    case "integer":
      return Number.isInteger(value);
    default:
      return typeof value === type;
  }
}

function violation(
  keyword: string,
  at: string[],
  message: string,
  params: SchemaViolation["params"] = {},
): SchemaViolation {
  return { keyword, path: at.join("."), message, params };
}

function firstViolation(
  value: unknown,
  schema: CompiledSchema,
  at: string[],
): SchemaViolation | null {
  if (schema.constText !== undefined && stableStringify(value) !== schema.constText) {
    return violation("const", at, "must be equal to constant");
  }
  if (schema.enumTexts && !schema.enumTexts.includes(stableStringify(value))) {
    return violation("enum", at, "must be equal to one of the allowed values");
  }
  if (schema.types && !schema.types.some((type) => kindMatches(value, type))) {
    const type = schema.types.join("|");
    return violation("type", at, `expected type ${type}`, { type });
  }
  // The rules below apply by the kind of the value, whether or not the schema names a type.
  if (typeof value === "string") {
    // Code points, not UTF-16 units: an emoji is one character to the owner.
    const length = [...value].length;
    if (schema.minLength !== undefined && length < schema.minLength) {
      const limit = schema.minLength;
      return violation("minLength", at, `must NOT have fewer than ${limit} characters`, { limit });
    }
    if (schema.maxLength !== undefined && length > schema.maxLength) {
      const limit = schema.maxLength;
      return violation("maxLength", at, `must NOT have more than ${limit} characters`, { limit });
    }
  } else if (typeof value === "number") {
    if (schema.minimum !== undefined && value < schema.minimum) {
      const limit = schema.minimum;
      return violation("minimum", at, `must be >= ${limit}`, { limit });
    }
    if (schema.maximum !== undefined && value > schema.maximum) {
      const limit = schema.maximum;
      return violation("maximum", at, `must be <= ${limit}`, { limit });
    }
  } else if (Array.isArray(value)) {
    const { items } = schema;
    if (items) {
      const count = Array.isArray(items) ? Math.min(items.length, value.length) : value.length;
      for (let index = 0; index < count; index += 1) {
        const itemSchema = Array.isArray(items) ? items[index] : items;
        const found = firstViolation(value[index], itemSchema, [...at, String(index)]);
        if (found) return found;
      }
    }
  } else if (isJsonObject(value)) {
    return firstObjectViolation(value, schema, at);
  }
  return null;
}

function firstObjectViolation(
  value: Record<string, unknown>,
  schema: CompiledSchema,
  at: string[],
): SchemaViolation | null {
  for (const key of schema.required ?? []) {
    // A key present with null counts as present.
    if (!Object.hasOwn(value, key)) {
      return violation("required", at, `missing required property "${key}"`, {
        missingProperty: key,
      });
    }
  }
  for (const [key, property] of schema.properties ?? []) {
    if (!Object.hasOwn(value, key)) continue;
    const found = firstViolation(value[key], property, [...at, key]);
    if (found) return found;
  }
  const additional = schema.additionalProperties;
  if (additional === undefined || additional === true) return null;
  for (const key of Object.keys(value)) {
    if (schema.properties?.has(key)) continue;
    if (additional === false) {
      return violation("additionalProperties", at, `unexpected property "${key}"`, {
        additionalProperty: key,
      });
    }
    const found = firstViolation(value[key], additional, [...at, key]);
    if (found) return found;
  }
  return null;
}

function formatViolation(label: string, found: SchemaViolation): string {
  const { keyword, path, message, params } = found;
  switch (keyword) {
    case "required":
      return path === ""
        ? `${label}: missing required property "${params.missingProperty}"`
        : `${label}: ${path}: missing required property "${params.missingProperty}"`;
    case "type":
      return path === ""
        ? `${label}: expected ${params.type}`
        : `${label}: property "${path}" expected type ${params.type}`;
    case "additionalProperties":
      return `${label}: unexpected property "${params.additionalProperty}"`;
    default:
      return path === "" ? `${label}: ${message}` : `${label}: ${path} ${message}`;
  }
}
