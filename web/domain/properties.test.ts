// Properties of the page's pure rules, over generated inputs: canonical JSON, schema checks, node
// input assembly and workflow graph checks.
import fc from "fast-check";
import { describe, expect, it } from "vitest";
import {
  buildNodeInput,
  MappingRuntimeError,
  validateAgainstSchema,
  type JsonObject,
  type JsonValue,
  type NodeRun,
} from "./engine";
import { stableStringify } from "./shared";
import { validateWorkflowGraph, type WorkflowDefinition, type WorkflowNode } from "./workflows";

const json = fc.jsonValue() as fc.Arbitrary<JsonValue>;

/** The same value with every object's keys in another order. */
function reordered(value: JsonValue, seed: number): JsonValue {
  if (Array.isArray(value)) return value.map((item) => reordered(item, seed + 1));
  if (value === null || typeof value !== "object") return value;
  const entries = Object.entries(value).map(([key, item]) => [key, reordered(item, seed + 1)]);
  const turn = entries.length === 0 ? 0 : seed % entries.length;
  return Object.fromEntries([...entries.slice(turn), ...entries.slice(0, turn)].reverse());
}

describe("stableStringify", () => {
  it("is JSON that reads back to text it writes again unchanged, whatever the key order", () => {
    fc.assert(
      fc.property(json, fc.nat(), (value, seed) => {
        const text = stableStringify(value);
        expect(stableStringify(JSON.parse(text) as JsonValue)).toBe(text);
        expect(stableStringify(reordered(value, seed))).toBe(text);
      }),
    );
  });
});

/** The narrowest schema the value meets: its types, its exact lengths and bounds, its keys. */
function schemaOf(value: JsonValue): JsonObject {
  if (value === null) return { type: "null" };
  if (typeof value === "boolean") return { type: "boolean", const: value };
  if (typeof value === "number") {
    return { type: Number.isInteger(value) ? "integer" : "number", minimum: value, maximum: value };
  }
  if (typeof value === "string") {
    const length = [...value].length;
    return { type: "string", minLength: length, maxLength: length, enum: [value] };
  }
  if (Array.isArray(value)) return { type: "array", items: value.map(schemaOf) };
  const properties = Object.fromEntries(Object.entries(value).map(([k, v]) => [k, schemaOf(v)]));
  return {
    type: "object",
    properties,
    required: Object.keys(value),
    additionalProperties: false,
  };
}

describe("validateAgainstSchema", () => {
  it("accepts a value under its own narrowest schema, and again after a JSON round trip", () => {
    fc.assert(
      fc.property(json, (value) => {
        const schema = schemaOf(value);
        expect(() => validateAgainstSchema(value, schema, "v")).not.toThrow();
        const copy = JSON.parse(JSON.stringify(value)) as JsonValue;
        expect(() => validateAgainstSchema(copy, schema, "v")).not.toThrow();
      }),
    );
  });

  it("refuses an object that lacks a required key or holds one more", () => {
    fc.assert(
      fc.property(
        fc.dictionary(fc.string({ minLength: 1 }), json, { minKeys: 1 }),
        fc.string({ minLength: 1 }),
        (value, extra) => {
          const schema = schemaOf(value as JsonValue);
          const [dropped] = Object.keys(value);
          const lacking = Object.fromEntries(Object.entries(value).filter(([k]) => k !== dropped));
          expect(() => validateAgainstSchema(lacking, schema, "v")).toThrow();
          fc.pre(!Object.hasOwn(value, extra));
          expect(() => validateAgainstSchema({ ...value, [extra]: 1 }, schema, "v")).toThrow();
        },
      ),
    );
  });
});

function completed(nodeId: string, output: JsonObject): NodeRun {
  return {
    nodeRunId: `nr_${nodeId}`,
    workflowRunId: "run",
    nodeId,
    nodeType: "agent",
    agentId: null,
    agentVersionId: null,
    status: "completed",
    input: null,
    output,
    attemptCount: 1,
    createdAt: "",
    startedAt: null,
    completedAt: null,
    failureCode: null,
    failureMessage: null,
  };
}

const key = fc.constantFrom("a", "b", "c", "d", "e", "f");

describe("buildNodeInput", () => {
  // Sources with outputs, each edge mapping some of its source's keys to keys of the target.
  const wiring = fc
    .array(fc.tuple(fc.dictionary(key, json, { minKeys: 1 }), fc.array(key, { maxLength: 4 })), {
      minLength: 1,
      maxLength: 4,
    })
    .map((sources) =>
      sources.map(([output, targets], index) => ({
        nodeId: `n${index}`,
        output: output as JsonObject,
        mapping: targets.map((toKey, at) => ({
          fromKey: Object.keys(output)[at % Object.keys(output).length],
          toKey: `${toKey}${at}`,
        })),
      })),
    );

  it("holds exactly the mapped keys with their sources' values, or refuses a key mapped twice", () => {
    fc.assert(
      fc.property(wiring, (sources) => {
        const definition = {
          nodes: [],
          edges: sources.map((source) => ({
            edgeId: `e_${source.nodeId}`,
            fromNodeId: source.nodeId,
            toNodeId: "target",
            mapping: source.mapping,
          })),
        } as unknown as WorkflowDefinition;
        const runs = sources.map((source) => completed(source.nodeId, source.output));
        const expected = new Map<string, JsonValue>();
        let twice = false;
        for (const source of sources) {
          const supplied = new Map(
            source.mapping.map(({ fromKey, toKey }) => [toKey, source.output[fromKey]]),
          );
          for (const [toKey, value] of supplied) {
            twice ||= expected.has(toKey);
            expected.set(toKey, value);
          }
        }
        if (twice) {
          expect(() => buildNodeInput(definition, "target", runs)).toThrow(MappingRuntimeError);
        } else {
          expect(buildNodeInput(definition, "target", runs)).toEqual(Object.fromEntries(expected));
        }
      }),
    );
  });
});

describe("validateWorkflowGraph", () => {
  // start, some agents and end, with random edges among them; half the graphs have the chain
  // start → agents → end and only forward edges besides, so valid graphs come up in every run.
  const graph = fc
    .integer({ min: 0, max: 5 })
    .chain((agents) => {
      const ids = ["start", ...Array.from({ length: agents }, (_, i) => `agent${i}`), "end"];
      const at = fc.integer({ min: 0, max: ids.length - 1 });
      return fc.tuple(
        fc.constant(ids),
        fc.boolean(),
        fc.uniqueArray(fc.tuple(at, at), { maxLength: 12, selector: String }),
      );
    })
    .map(([ids, ordered, pairs]): WorkflowDefinition => {
      const nodes = ids.map((nodeId): WorkflowNode =>
        nodeId === "start" || nodeId === "end"
          ? { nodeId, label: nodeId, type: nodeId }
          : { nodeId, label: nodeId, type: "agent", agentId: "a", agentVersionId: "v" },
      );
      const chain: [number, number][] = ordered ? ids.slice(1).map((_, i) => [i, i + 1]) : [];
      const extra = pairs
        .filter(([from, to]) => !ordered || from !== to)
        .map(([from, to]): [number, number] =>
          ordered ? [Math.min(from, to), Math.max(from, to)] : [from, to],
        );
      const unique = [
        ...new Map([...chain, ...extra].map((pair) => [String(pair), pair])).values(),
      ];
      const edges = unique.map(([from, to], index) => ({
        edgeId: `e${index}`,
        fromNodeId: ids[from],
        toNodeId: ids[to],
        mapping: [],
        condition: null,
        label: "",
      }));
      return { nodes, edges } as unknown as WorkflowDefinition;
    });

  it("gives a graph that validates an order holding every node once, each edge going forward", () => {
    let valid = 0;
    fc.assert(
      fc.property(graph, (definition) => {
        const result = validateWorkflowGraph(definition);
        if (!result.ok) return;
        valid += 1;
        const at = new Map(result.topologicalOrder.map((id, index) => [id, index]));
        expect(at.size).toBe(definition.nodes.length);
        expect(result.topologicalOrder).toHaveLength(definition.nodes.length);
        for (const edge of definition.edges) {
          expect(at.get(edge.fromNodeId)!).toBeLessThan(at.get(edge.toNodeId)!);
        }
        expect(result.topologicalOrder[0]).toBe("start");
      }),
      { numRuns: 500 },
    );
    // The generator must reach valid graphs for the property to say anything.
    expect(valid).toBeGreaterThan(0);
  });
});
