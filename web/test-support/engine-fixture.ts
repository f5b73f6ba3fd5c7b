// A company with hired agents and active workflows, built through the real services, and task
// engines over them: everything the engine tests need besides their scripted executor.
import { AgentService, SqliteAgentRepository } from "../domain/agents";
import { SqliteCompanyRepository } from "../domain/company";
import {
  DEFAULT_MAX_ATTEMPTS,
  SqliteTaskRepository,
  TaskEngine,
  type AgentExecutor,
  type TaskEngineOptions,
} from "../domain/engine";
import type { AppSqlClient } from "../domain/shared";
import type { JsonObject } from "../domain/agents";
import {
  SqliteWorkflowRepository,
  WorkflowService,
  type WorkflowDefinition,
} from "../domain/workflows";

/** A step the owner can retry: failed or interrupted, with attempts left. */
export function isRetryableNode(node: { status: string; attemptCount: number }): boolean {
  return (
    (node.status === "failed" || node.status === "interrupted") &&
    node.attemptCount < DEFAULT_MAX_ATTEMPTS
  );
}

export interface EngineWorld {
  db: AppSqlClient;
  store: SqliteTaskRepository;
  companies: SqliteCompanyRepository;
  agentRepository: SqliteAgentRepository;
  agents: AgentService;
  workflows: WorkflowService;
  engine(executor: AgentExecutor, options?: TaskEngineOptions): TaskEngine;
}

export function engineWorld(db: AppSqlClient): EngineWorld {
  const companies = new SqliteCompanyRepository(db);
  const agentRepository = new SqliteAgentRepository(db);
  const store = new SqliteTaskRepository(db);
  const workflows = new WorkflowService(
    new SqliteWorkflowRepository(db),
    agentRepository,
    companies,
  );
  return {
    db,
    store,
    companies,
    agentRepository,
    agents: new AgentService(agentRepository, companies),
    workflows,
    engine: (executor, options) =>
      new TaskEngine(store, workflows, agentRepository, companies, executor, options),
  };
}

const text = { type: "string" };

/** Writes a draft: takes an optional topic, must answer with `draft`. */
export const WRITER_SCHEMAS = {
  inputSchema: { type: "object", properties: { topic: text, draft: text } },
  outputSchema: { type: "object", properties: { draft: text }, required: ["draft"] },
};

export interface HiredAgent {
  agentId: string;
  agentVersionId: string;
}

/** An active agent whose pinned version has these schemas. */
export async function hireAgent(
  world: EngineWorld,
  companyId: string,
  roleKey: string,
  schemas: { inputSchema: JsonObject; outputSchema: JsonObject } = WRITER_SCHEMAS,
): Promise<HiredAgent> {
  const draft = await world.agents.createDraftFromManual({
    companyId,
    displayName: roleKey,
    department: "content",
    roleKey,
    definition: { ...schemas, instructions: "書く" },
  });
  const version = draft.versions[0];
  await world.agents.activate(draft.agent.agentId, version.agentVersionId);
  return { agentId: draft.agent.agentId, agentVersionId: version.agentVersionId };
}

type NodeSpec =
  | { nodeId: string; type: "start" | "end" }
  | { nodeId: string; type: "agent"; agent: HiredAgent }
  | { nodeId: string; type: "human_approval" };

/** A definition from nodes and edges written as [from, to, [fromKey, toKey]...]. */
export function definition(
  nodes: NodeSpec[],
  edges: [from: string, to: string, ...mapping: [string, string][]][],
  extra: Partial<WorkflowDefinition> = {},
): Partial<WorkflowDefinition> {
  return {
    inputSchema: { type: "object", properties: { topic: text } },
    outputSchema: { type: "object" },
    nodes: nodes.map((node) =>
      node.type === "agent"
        ? {
            nodeId: node.nodeId,
            type: "agent",
            label: node.nodeId,
            agentId: node.agent.agentId,
            agentVersionId: node.agent.agentVersionId,
          }
        : node.type === "human_approval"
          ? { nodeId: node.nodeId, type: "human_approval", label: "確認", title: "下書きの確認" }
          : { nodeId: node.nodeId, type: node.type, label: node.nodeId },
    ) as WorkflowDefinition["nodes"],
    edges: edges.map(([fromNodeId, toNodeId, ...mapping], index) => ({
      edgeId: `e${index + 1}_${fromNodeId}_${toNodeId}`,
      fromNodeId,
      toNodeId,
      mapping: mapping.map(([fromKey, toKey]) => ({ fromKey, toKey })),
      condition: null,
      label: "",
    })),
    ...extra,
  };
}

/** The article flow: start, writer, approval, editor, end. */
export function articleDefinition(writer: HiredAgent, editor: HiredAgent) {
  return definition(
    [
      { nodeId: "node_start", type: "start" },
      { nodeId: "node_writer", type: "agent", agent: writer },
      { nodeId: "node_review", type: "human_approval" },
      { nodeId: "node_editor", type: "agent", agent: editor },
      { nodeId: "node_end", type: "end" },
    ],
    [
      ["node_start", "node_writer", ["topic", "topic"]],
      ["node_writer", "node_review", ["draft", "payload"]],
      ["node_review", "node_editor", ["payload", "draft"]],
      ["node_editor", "node_end", ["draft", "article"]],
    ],
  );
}

/** start, then `count` agents in a line handing `draft` on, then end. */
export function chainDefinition(agent: HiredAgent, count: number) {
  const ids = Array.from({ length: count }, (_, index) => `node_agent_${index + 1}`);
  const line = ["node_start", ...ids, "node_end"];
  return definition(
    [
      { nodeId: "node_start", type: "start" },
      ...ids.map((nodeId) => ({ nodeId, type: "agent" as const, agent })),
      { nodeId: "node_end", type: "end" },
    ],
    line.slice(1).map((to, index) => {
      const from = line[index];
      const key: [string, string] = from === "node_start" ? ["topic", "topic"] : ["draft", "draft"];
      return [from, to, key];
    }),
  );
}

/** A workflow whose first version holds this definition, activated. */
export async function activeWorkflow(
  world: EngineWorld,
  companyId: string,
  partial: Partial<WorkflowDefinition>,
): Promise<string> {
  const detail = await world.workflows.createDraft({
    companyId,
    name: "記事の流れ",
    definition: partial,
  });
  await world.workflows.activate(detail.workflow.workflowId, detail.versions[0].workflowVersionId);
  return detail.workflow.workflowId;
}
