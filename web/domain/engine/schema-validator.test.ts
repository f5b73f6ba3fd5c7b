import { describe, expect, it } from "vitest";
import {
  MappingRuntimeError,
  PreflightError,
  TaskEngineError,
  validateAgainstSchema,
  ValidationRuntimeError,
} from ".";

const DRAFT_07 = "http://json-schema.org/draft-07/schema#";

function refusal(value: unknown, schema: unknown, label = "agent(node_writer).output") {
  try {
    validateAgainstSchema(value, schema, label);
  } catch (error) {
    expect(error).toBeInstanceOf(ValidationRuntimeError);
    const { code, message } = error as ValidationRuntimeError;
    return { code, message };
  }
  return null;
}

const article = {
  type: "object",
  required: ["title", "items"],
  properties: {
    title: { type: "string", minLength: 1 },
    items: {
      type: "array",
      items: {
        type: "object",
        properties: { title: { type: "string" }, score: { type: "number", maximum: 10 } },
      },
    },
  },
};

describe("values that conform", () => {
  it.each([
    ["a description-only schema accepts null", { description: "anything" }, null],
    ["a description-only schema accepts an array", { description: "anything" }, [1, "a"]],
    ["integer accepts 3", { type: "integer" }, 3],
    ["integer accepts 3.0", { type: "integer" }, 3.0],
    ["number accepts 3.5", { type: "number" }, 3.5],
    ["a type list accepts any listed kind", { type: ["string", "null"] }, null],
    ["two emoji have length 2", { minLength: 2, maxLength: 2 }, "😀🎉"],
    ["limits are inclusive", { minimum: 1, maximum: 1 }, 1],
    [
      "const compares objects regardless of key order",
      { const: { a: 1, b: [2] } },
      { b: [2], a: 1 },
    ],
    [
      "enum compares objects regardless of key order",
      { enum: [1, { x: 1, y: 2 }] },
      { y: 2, x: 1 },
    ],
    ["a required key present with null counts", { required: ["a"] }, { a: null }],
    ["the draft-07 URI with its trailing #", { $schema: DRAFT_07, type: "string" }, "x"],
    ["the draft-07 URI without #", { $schema: DRAFT_07.slice(0, -1) }, 1],
    [
      "annotations are accepted",
      { $id: "x", $comment: "c", title: "t", default: 1, examples: [] },
      0,
    ],
    ["tuple items beyond the schema list are free", { items: [{ type: "string" }] }, ["a", 1]],
    ["an article", article, { title: "T", items: [{ title: "a", score: 10 }, {}] }],
  ])("%s", (_rule, schema, value) => {
    expect(() => validateAgainstSchema(value, schema, "workflow.input")).not.toThrow();
  });
});

describe("the first violation of a value", () => {
  it.each([
    ["type at the root", { type: "object" }, [], "workflow.input: expected object"],
    ["a type list", { type: ["string", "null"] }, 1, "workflow.input: expected string|null"],
    ["integer refuses 3.5", { type: "integer" }, 3.5, "workflow.input: expected integer"],
    [
      "a nested type names the path",
      article,
      { title: 5, items: [] },
      'workflow.input: property "title" expected type string',
    ],
    [
      "an array element adds its index to the path",
      article,
      { title: "T", items: [{}, { title: 7 }] },
      'workflow.input: property "items.1.title" expected type string',
    ],
    [
      "a range violation deep in an array",
      article,
      { title: "T", items: [{ score: 11 }] },
      "workflow.input: items.0.score must be <= 10",
    ],
    [
      "a root array element has its index as path",
      { items: { type: "string" } },
      [1, "b"],
      'workflow.input: property "0" expected type string',
    ],
    [
      "tuple items check element i against schema i",
      { items: [{ type: "string" }, { type: "number" }] },
      ["a", "b"],
      'workflow.input: property "1" expected type number',
    ],
    [
      "minLength counts code points",
      { minLength: 3 },
      "😀🎉",
      "workflow.input: must NOT have fewer than 3 characters",
    ],
    [
      "maxLength counts code points",
      { maxLength: 1 },
      "😀🎉",
      "workflow.input: must NOT have more than 1 characters",
    ],
    ["minimum", { minimum: 0.5 }, 0, "workflow.input: must be >= 0.5"],
    ["const", { const: { a: 1 } }, { a: 2 }, "workflow.input: must be equal to constant"],
    [
      "enum",
      { enum: ["a", "b"] },
      "c",
      "workflow.input: must be equal to one of the allowed values",
    ],
    [
      "required at the root",
      { required: ["draft"] },
      { title: "x" },
      'workflow.input: missing required property "draft"',
    ],
    [
      "required in a nested object shows the path",
      { properties: { meta: { required: ["id"] } } },
      { meta: {} },
      'workflow.input: meta: missing required property "id"',
    ],
    [
      "additionalProperties false, path not shown",
      { properties: { meta: { properties: { a: {} }, additionalProperties: false } } },
      { meta: { a: 1, b: 2 } },
      'workflow.input: unexpected property "b"',
    ],
    [
      "an additionalProperties schema checks the extra keys",
      { properties: { a: {} }, additionalProperties: { type: "number" } },
      { a: "free", b: 1, c: "x" },
      'workflow.input: property "c" expected type number',
    ],
    [
      "required is checked before additionalProperties",
      { required: ["a"], additionalProperties: false },
      { extra: 1 },
      'workflow.input: missing required property "a"',
    ],
    [
      "const before enum before type",
      { const: 1, enum: [2], type: "string" },
      3,
      "workflow.input: must be equal to constant",
    ],
    [
      "required in its order, then properties in the schema's order",
      {
        required: ["b", "a"],
        properties: { z: { type: "string" }, y: { type: "string" } },
      },
      { y: 1, z: 2 },
      'workflow.input: missing required property "b"',
    ],
    [
      "properties in the schema's key order, not the value's",
      { properties: { z: { type: "string" }, y: { type: "string" } } },
      { y: 1, z: 2 },
      'workflow.input: property "z" expected type string',
    ],
    [
      "extra keys in the value's order",
      { additionalProperties: false },
      { q: 1, p: 2 },
      'workflow.input: unexpected property "q"',
    ],
    [
      "length rules apply without a declared type",
      { properties: { t: { maxLength: 2 } } },
      { t: "abc" },
      "workflow.input: t must NOT have more than 2 characters",
    ],
  ])("%s", (_rule, schema, value, message) => {
    expect(refusal(value, schema, "workflow.input")).toEqual({
      code: "schema_validation_failed",
      message,
    });
  });
});

describe("schemas the validator refuses", () => {
  const L = "human_approval.output";
  it.each([
    [
      "the boolean true",
      true,
      "unsupported_schema_form",
      `${L}: invalid or unsupported schema form — object schema required`,
    ],
    [
      "null",
      null,
      "invalid_schema",
      `${L}: invalid or unsupported schema form — object schema required`,
    ],
    [
      "an array",
      [],
      "invalid_schema",
      `${L}: invalid or unsupported schema form — object schema required`,
    ],
    [
      "the https form of draft-07",
      { $schema: "https://json-schema.org/draft-07/schema#" },
      "unsupported_schema_dialect",
      `${L}: unsupported schema dialect "https://json-schema.org/draft-07/schema#" (only draft-07 is supported)`,
    ],
    [
      "a later draft",
      { $schema: "https://json-schema.org/draft/2020-12/schema" },
      "unsupported_schema_dialect",
      `${L}: unsupported schema dialect "https://json-schema.org/draft/2020-12/schema" (only draft-07 is supported)`,
    ],
    [
      "a dialect that is not text",
      { $schema: 7 },
      "unsupported_schema_dialect",
      `${L}: unsupported schema dialect "7" (only draft-07 is supported)`,
    ],
    [
      "a property schema that is not an object",
      { properties: { a: { properties: { b: "string" } } } },
      "invalid_schema",
      `${L}: invalid schema — schema at "a.b" must be an object`,
    ],
    [
      "a remote $ref, any letter case",
      { items: { $ref: "HTTPS://example.com/s.json" } },
      "unsupported_remote_ref",
      `${L}: schema contains unsupported remote $ref at "items"`,
    ],
    [
      "a local $ref at the root",
      { $ref: "#/definitions/x" },
      "invalid_schema",
      `${L}: invalid schema — unsupported $ref at "/"`,
    ],
    [
      "a $ref that is not text",
      { additionalProperties: { $ref: 1 } },
      "invalid_schema",
      `${L}: invalid schema — "$ref" at "*" must be a string`,
    ],
    [
      "a keyword outside the subset",
      { items: [{}, { type: "string", pattern: "^a" }] },
      "unsupported_schema_keyword",
      `${L}: unsupported schema keyword "pattern" at "1"`,
    ],
    [
      "oneOf",
      { oneOf: [] },
      "unsupported_schema_keyword",
      `${L}: unsupported schema keyword "oneOf" at "/"`,
    ],
    [
      "an unknown type",
      { type: "text" },
      "invalid_schema",
      `${L}: invalid schema — unknown type "text"`,
    ],
    [
      "an empty type list",
      { type: [] },
      "invalid_schema",
      `${L}: invalid schema — "type" array must not be empty`,
    ],
    [
      "a repeated type",
      { type: ["string", "string"] },
      "invalid_schema",
      `${L}: invalid schema — "type" array must have unique entries`,
    ],
    [
      "an unknown type in a list",
      { type: ["string", 4] },
      "invalid_schema",
      `${L}: invalid schema — unknown type "4"`,
    ],
    [
      "a type of another kind",
      { type: { name: "string" } },
      "invalid_schema",
      `${L}: invalid schema — "type" must be a string or non-empty string[]`,
    ],
    [
      "repeated required keys",
      { required: ["a", "a"] },
      "invalid_schema",
      `${L}: invalid schema — "required" must be an array of unique strings`,
    ],
    [
      "properties as a list",
      { properties: [] },
      "invalid_schema",
      `${L}: invalid schema — "properties" must be an object`,
    ],
    [
      "a fractional maxLength",
      { maxLength: 1.5 },
      "invalid_schema",
      `${L}: invalid schema — "maxLength" must be a non-negative integer`,
    ],
    [
      "a negative minLength",
      { minLength: -1 },
      "invalid_schema",
      `${L}: invalid schema — "minLength" must be a non-negative integer`,
    ],
    [
      "a minimum as text",
      { minimum: "1" },
      "invalid_schema",
      `${L}: invalid schema — "minimum" must be a number`,
    ],
    [
      "a maximum as text",
      { maximum: "9" },
      "invalid_schema",
      `${L}: invalid schema — "maximum" must be a number`,
    ],
    [
      "enum as an object",
      { enum: {} },
      "invalid_schema",
      `${L}: invalid schema — "enum" must be an array`,
    ],
    [
      "$ref before an unknown keyword",
      { format: "date", $ref: "#" },
      "invalid_schema",
      `${L}: invalid schema — unsupported $ref at "/"`,
    ],
    [
      "the first unknown keyword in key order",
      { format: "date", pattern: "x" },
      "unsupported_schema_keyword",
      `${L}: unsupported schema keyword "format" at "/"`,
    ],
    [
      "a nested fault before the parent's later keywords",
      { properties: { a: { type: "nope" } }, minLength: -1 },
      "invalid_schema",
      `${L}: invalid schema — unknown type "nope"`,
    ],
    [
      "type before required",
      { required: "a", type: "nope" },
      "invalid_schema",
      `${L}: invalid schema — unknown type "nope"`,
    ],
  ])("%s", (_case, schema, code, message) => {
    // The value conforms wherever it could: the schema alone is at fault.
    expect(refusal({}, schema, L)).toEqual({ code, message });
  });
});

describe("compiled-schema cache", () => {
  it("keeps the label out of the cached schema", () => {
    const schema = { required: ["draft"] };
    expect(refusal({}, schema, "agent(a).output")?.message).toBe(
      'agent(a).output: missing required property "draft"',
    );
    expect(refusal({}, { ...schema }, "agent(b).output")?.message).toBe(
      'agent(b).output: missing required property "draft"',
    );
  });

  it("follows the schema's content, not the object it came in", () => {
    const schema: Record<string, unknown> = { maxLength: 5 };
    expect(refusal("abc", schema)).toBeNull();
    schema.maxLength = 2;
    expect(refusal("abc", schema)?.message).toMatch(/must NOT have more than 2 characters$/);
  });
});

describe("engine errors", () => {
  it.each([
    [new TaskEngineError("refused", "run_not_found"), "TaskEngineError", "run_not_found"],
    [new PreflightError("no company"), "PreflightError", "preflight_failed"],
    [new PreflightError("busy", "run_in_progress"), "PreflightError", "run_in_progress"],
    [new MappingRuntimeError("no value"), "MappingRuntimeError", "mapping_runtime_error"],
    [new ValidationRuntimeError("bad"), "ValidationRuntimeError", "schema_validation_failed"],
    [
      new ValidationRuntimeError("bad", "invalid_schema"),
      "ValidationRuntimeError",
      "invalid_schema",
    ],
  ])("%s has its name and code", (error, name, code) => {
    expect(error).toBeInstanceOf(TaskEngineError);
    expect(error).toBeInstanceOf(Error);
    expect(error).toMatchObject({ name, code });
  });
});
