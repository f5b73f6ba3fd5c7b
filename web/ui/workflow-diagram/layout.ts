// Left-to-right layout of a workflow graph: box sizes from the label texts, positions and edge
// routes from dagre. Kept apart from the SVG so the geometry can be checked without a browser.
import dagre from "@dagrejs/dagre";
import type { WorkflowDefinition, WorkflowNode } from "../../domain/workflows";

export interface Point {
  x: number;
  y: number;
}

export interface NodeBox {
  node: WorkflowNode;
  label: string;
  /** Centre of the box. */
  x: number;
  y: number;
  width: number;
  height: number;
}

export interface EdgeRoute {
  edgeId: string;
  fromNodeId: string;
  toNodeId: string;
  /** One line per mapped key in the owner's words; empty without mapping. */
  lines: string[];
  /** The same as the keys themselves, "from→to". */
  keyLines: string[];
  points: Point[];
  labelAt: Point | null;
}

export interface DiagramLayout {
  nodes: NodeBox[];
  edges: EdgeRoute[];
  width: number;
  height: number;
}

export const NODE_HEIGHT = 46;
const NODE_MIN_WIDTH = 96;
const NODE_MAX_WIDTH = 240;
const NODE_PADDING = 28;
export const LABEL_LINE_HEIGHT = 15;
export const EDGE_LABEL_MAX_WIDTH = 320;
const MARGIN = 16;

/** Rough width of a text at the diagram's font size: full-width characters count double. */
export function textWidth(text: string): number {
  let width = 0;
  for (const char of text) width += char.codePointAt(0)! > 0x2e7f ? 13 : 7.2;
  return Math.ceil(width);
}

/** Shortens a text to fit the given width, ending it with "…" when cut. */
export function fitText(text: string, maxWidth: number): string {
  if (textWidth(text) <= maxWidth) return text;
  let kept = "";
  for (const char of text) {
    if (textWidth(kept + char + "…") > maxWidth) break;
    kept += char;
  }
  return kept + "…";
}

/** The Japanese word for each kind of node, above the box's own label. */
export const NODE_TYPE_TEXT: Record<WorkflowNode["type"], string> = {
  start: "開始",
  end: "終了",
  agent: "AI社員",
  human_approval: "承認",
};

/**
 * What a node box says: an approval's title, otherwise the node's label, else its id. A start or
 * end node under the generic "START" / "END" (or no label) says only what it is.
 */
export function defaultNodeLabel(node: WorkflowNode): string {
  const text = (node.type === "human_approval" ? node.title || node.label : node.label).trim();
  if ((node.type === "start" || node.type === "end") && /^(start|end)?$/i.test(text)) {
    return NODE_TYPE_TEXT[node.type];
  }
  return text || node.nodeId;
}

/** The owner's words for the keys the product's own steps pass on. */
const KEY_WORDS: Readonly<Record<string, string>> = {
  draft: "下書き",
  inputDraft: "下書き",
  headline: "見出し",
  article: "記事",
  title: "題名",
  payload: "内容",
  summary: "要約",
  approved: "許可",
  comment: "コメント",
};
const DESCRIPTION_AS_LABEL_MAX = 16;

/**
 * A key as the owner reads it: the schema's own title, or its description when short enough for
 * a label; a word for the product's own keys; otherwise the key itself.
 */
export function fieldLabel(key: string, schema?: unknown): string {
  const properties = (schema as { properties?: unknown } | undefined)?.properties;
  const property =
    typeof properties === "object" && properties !== null && Object.hasOwn(properties, key)
      ? (properties as Record<string, { title?: unknown; description?: unknown }>)[key]
      : undefined;
  const title = typeof property?.title === "string" ? property.title.trim() : "";
  if (title) return title;
  const description = typeof property?.description === "string" ? property.description.trim() : "";
  if (description && [...description].length <= DESCRIPTION_AS_LABEL_MAX) return description;
  return Object.hasOwn(KEY_WORDS, key) ? KEY_WORDS[key] : key;
}

type Mapping = readonly { fromKey: string; toKey: string }[];

function mappingLines(mapping: Mapping): string[] {
  return mapping.map((pair) => `${pair.fromKey}→${pair.toKey}`);
}

/** An edge's mapped keys in the owner's words; a key handed on under the same words is said once. */
function labelledLines(mapping: Mapping, fromSchema?: unknown, toSchema?: unknown): string[] {
  return mapping.map((pair) => {
    const from = fieldLabel(pair.fromKey, fromSchema);
    const to = fieldLabel(pair.toKey, toSchema);
    return from === to ? from : `${from}→${to}`;
  });
}

export function nodeWidth(label: string): number {
  return Math.min(NODE_MAX_WIDTH, Math.max(NODE_MIN_WIDTH, textWidth(label) + NODE_PADDING));
}

/**
 * Lays the graph out from left to right. Edges whose ends are not nodes of the definition are
 * left out: an unfinished draft may hold them, and validation reports them on its own.
 */
export function layoutWorkflow(
  definition: WorkflowDefinition,
  labelOf: (node: WorkflowNode) => string = defaultNodeLabel,
): DiagramLayout {
  const graph = new dagre.graphlib.Graph({ multigraph: true });
  graph.setGraph({
    rankdir: "LR",
    nodesep: 28,
    ranksep: 64,
    edgesep: 16,
    marginx: MARGIN,
    marginy: MARGIN,
  });
  graph.setDefaultEdgeLabel(() => ({}));

  const labels = new Map<string, string>();
  for (const node of definition.nodes) {
    const label = labelOf(node);
    labels.set(node.nodeId, label);
    graph.setNode(node.nodeId, { width: nodeWidth(label), height: NODE_HEIGHT });
  }
  const known = new Set(labels.keys());
  const edges = definition.edges.filter(
    (edge) =>
      known.has(edge.fromNodeId) && known.has(edge.toNodeId) && edge.fromNodeId !== edge.toNodeId,
  );
  const byId = new Map(definition.nodes.map((node) => [node.nodeId, node]));
  // The workflow's own contracts name what goes in at the start and comes out at the end.
  const linesOf = (edge: (typeof edges)[number]) =>
    labelledLines(
      edge.mapping,
      byId.get(edge.fromNodeId)?.type === "start" ? definition.inputSchema : undefined,
      byId.get(edge.toNodeId)?.type === "end" ? definition.outputSchema : undefined,
    );
  for (const edge of edges) {
    const lines = linesOf(edge);
    const width = Math.max(0, ...lines.map(textWidth));
    graph.setEdge(
      edge.fromNodeId,
      edge.toNodeId,
      lines.length > 0
        ? {
            width: Math.min(width, EDGE_LABEL_MAX_WIDTH) + 8,
            height: lines.length * LABEL_LINE_HEIGHT + 4,
            labelpos: "c",
          }
        : {},
      edge.edgeId,
    );
  }

  dagre.layout(graph);

  const nodes = definition.nodes.map((node) => {
    const placed = graph.node(node.nodeId);
    return {
      node,
      label: labels.get(node.nodeId)!,
      x: placed.x,
      y: placed.y,
      width: placed.width,
      height: placed.height,
    };
  });
  const routes = edges.map((edge) => {
    const placed = graph.edge(edge.fromNodeId, edge.toNodeId, edge.edgeId);
    const lines = linesOf(edge);
    return {
      edgeId: edge.edgeId,
      fromNodeId: edge.fromNodeId,
      toNodeId: edge.toNodeId,
      lines,
      keyLines: mappingLines(edge.mapping),
      points: (placed.points ?? []).map(({ x, y }: Point) => ({ x, y })),
      labelAt: lines.length > 0 && placed.x !== undefined ? { x: placed.x, y: placed.y! } : null,
    };
  });
  const size = graph.graph();
  return { nodes, edges: routes, width: size.width ?? 0, height: size.height ?? 0 };
}
