// The workflow drawn as a diagram: boxes for the nodes, laid out from left to right, arrows for
// the edges with their mapped keys. The workflow page marks validation issues on their nodes; the
// run pages colour each node by its state.
import { useId, useMemo } from "react";
import "../../styles/workflow-diagram.css";
import type { ValidationIssue, WorkflowDefinition } from "../../domain/workflows";
import {
  defaultNodeLabel,
  EDGE_LABEL_MAX_WIDTH,
  fitText,
  LABEL_LINE_HEIGHT,
  layoutWorkflow,
  NODE_TYPE_TEXT,
  type Point,
} from "./layout";

export interface WorkflowDiagramProps {
  definition: WorkflowDefinition;
  /** Box texts by node id (for example an agent's display name); others use the node's own. */
  labels?: Readonly<Record<string, string>>;
  /** Issues by node or edge id; a box or arrow with any is marked and lists them in its tooltip. */
  issues?: Readonly<Record<string, readonly ValidationIssue[]>>;
  /** A state by node id (a node run's status), shown as the box's colour and in its tooltip. */
  status?: Readonly<Record<string, string>>;
  /** Names the drawing for assistive technology. */
  title?: string;
}

function pathOf(points: readonly Point[]): string {
  return points
    .map((p, i) => `${i === 0 ? "M" : "L"}${p.x.toFixed(1)},${p.y.toFixed(1)}`)
    .join(" ");
}

export function WorkflowDiagram({
  definition,
  labels,
  issues,
  status,
  title = "ワークフロー図",
}: WorkflowDiagramProps) {
  const markerId = `arrow-${useId().replace(/:/g, "")}`;
  const layout = useMemo(
    () => layoutWorkflow(definition, (node) => labels?.[node.nodeId] || defaultNodeLabel(node)),
    [definition, labels],
  );

  if (definition.nodes.length === 0) return <p className="muted">ノードがありません。</p>;

  return (
    // A wide graph scrolls inside its frame, so the frame takes keyboard focus.
    <figure className="workflow-diagram" tabIndex={0}>
      <svg
        role="img"
        aria-label={title}
        viewBox={`0 0 ${Math.ceil(layout.width)} ${Math.ceil(layout.height)}`}
        width={Math.ceil(layout.width)}
        height={Math.ceil(layout.height)}
      >
        <defs>
          <marker
            id={markerId}
            viewBox="0 0 10 10"
            refX="9"
            refY="5"
            markerWidth="7"
            markerHeight="7"
            orient="auto-start-reverse"
          >
            <path d="M0,0 L10,5 L0,10 z" className="diagram-arrowhead" />
          </marker>
        </defs>
        {layout.edges.map((edge) => {
          const edgeIssues = issues?.[edge.edgeId] ?? [];
          return (
            <g
              key={edge.edgeId}
              className={edgeIssues.length > 0 ? "diagram-edge has-issues" : "diagram-edge"}
              data-edge-id={edge.edgeId}
            >
              <title>
                {[
                  `${edge.fromNodeId} → ${edge.toNodeId}`,
                  ...edge.keyLines,
                  ...edgeIssues.map((issue) => `[${issue.code}] ${issue.message}`),
                ].join("\n")}
              </title>
              <path d={pathOf(edge.points)} markerEnd={`url(#${markerId})`} />
              {edge.labelAt && (
                <text
                  x={edge.labelAt.x}
                  y={edge.labelAt.y - ((edge.lines.length - 1) * LABEL_LINE_HEIGHT) / 2}
                  textAnchor="middle"
                  dominantBaseline="central"
                >
                  {edge.lines.map((line, index) => (
                    <tspan key={index} x={edge.labelAt!.x} dy={index === 0 ? 0 : LABEL_LINE_HEIGHT}>
                      {fitText(line, EDGE_LABEL_MAX_WIDTH)}
                    </tspan>
                  ))}
                </text>
              )}
            </g>
          );
        })}
        {layout.nodes.map(({ node, label, x, y, width, height }) => {
          const nodeIssues = issues?.[node.nodeId] ?? [];
          const state = status?.[node.nodeId];
          const classes = [
            "diagram-node",
            `node-${node.type}`,
            state ? `status-${state}` : "",
            nodeIssues.length > 0 ? "has-issues" : "",
          ];
          const kind = NODE_TYPE_TEXT[node.type];
          // A start or end box without a label of its own says only what it is, on one line.
          const kindOnly = label === kind;
          const own = node.label.trim();
          const tooltip = [
            `${label}（${[kindOnly ? "" : kind, node.nodeId, own !== label ? own : ""].filter(Boolean).join(" / ")}）`,
            ...(state ? [`状態: ${state}`] : []),
            ...nodeIssues.map((issue) => `[${issue.code}] ${issue.message}`),
          ].join("\n");
          return (
            <g
              key={node.nodeId}
              className={classes.filter(Boolean).join(" ")}
              data-node-id={node.nodeId}
              transform={`translate(${x - width / 2},${y - height / 2})`}
            >
              <title>{tooltip}</title>
              <rect width={width} height={height} rx={node.type === "agent" ? 6 : height / 2} />
              {!kindOnly && (
                <text x={width / 2} y={15} textAnchor="middle" className="diagram-node-kind">
                  {kind}
                </text>
              )}
              <text
                x={width / 2}
                y={kindOnly ? height / 2 : 33}
                dominantBaseline={kindOnly ? "central" : undefined}
                textAnchor="middle"
                className="diagram-node-label"
              >
                {fitText(label, width - 16)}
              </text>
              {nodeIssues.length > 0 && (
                <g className="diagram-issue-mark" transform={`translate(${width - 4},4)`}>
                  <circle r="9" />
                  <text textAnchor="middle" dominantBaseline="central">
                    {nodeIssues.length}
                  </text>
                </g>
              )}
            </g>
          );
        })}
      </svg>
    </figure>
  );
}

/** Box texts naming each agent step by its employee, for the `labels` of a diagram. */
export function agentBoxLabels(
  definition: WorkflowDefinition | undefined,
  nameOf: (agentId: string) => string | undefined,
): Record<string, string> {
  const labels: Record<string, string> = {};
  for (const node of definition?.nodes ?? []) {
    const name = node.type === "agent" ? nameOf(node.agentId) : undefined;
    if (name) labels[node.nodeId] = name;
  }
  return labels;
}

/** Groups validation issues by the node or edge they name; graph-wide issues are left out. */
export function issuesByElement(
  issues: readonly ValidationIssue[],
): Record<string, ValidationIssue[]> {
  const grouped: Record<string, ValidationIssue[]> = {};
  for (const issue of issues) if (issue.path) (grouped[issue.path] ??= []).push(issue);
  return grouped;
}
