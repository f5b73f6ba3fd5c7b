// Prepares the article workflow (writer, owner's approval, editor) for a company: reuses the
// employees and the workflow that fit it, creates what is missing, and activates it.
import type {
  Agent,
  AgentDefinition,
  AgentDetail,
  AgentService,
  AgentVersion,
  AgentWithActiveVersion,
  CreateAgentInput,
} from "../agents";
import { stableStringify, storageStep, type AppSqlClient, type PlannedWrite } from "../shared";
import {
  normalizeWorkflowDefinition,
  propertyTypeOf,
  schemaPropertyKeys,
  schemaRequiredKeys,
  WorkflowStorageError,
  type AgentPinSource,
  type WorkflowDefinition,
  type WorkflowDetail,
  type WorkflowService,
  type WorkflowWithActiveVersion,
} from "../workflows";
import { ARTICLE_DRAFT_SCHEMA, EDITOR_INPUT_SCHEMA, FINAL_ARTICLE_SCHEMA } from "./article-schemas";

export interface ArticlePipeline {
  writerAgentId: string;
  editorAgentId: string;
  workflowId: string;
  workflowVersionId: string;
  workflowName: string;
}

/** The marker in a workflow's metadata that says the article template made it. */
export const ARTICLE_PIPELINE_MARKER = "article_pipeline";
const WORKFLOW_DESCRIPTION = "Phase 5B 記事制作（Writer → 承認 → Editor）";
const WORKFLOW_PURPOSE = "記事作成: Writer → Human Approval → Editor → 完成原稿";

/** The writer output keys the approval can take as its payload, in order of preference. */
const DRAFT_KEYS = ["draft", "article", "body", "text", "content", "payload"];

interface Pinned {
  agentId: string;
  version: AgentVersion;
}

const isWriterRole = (roleKey: string) => roleKey.includes("writer");
const isEditorRole = (roleKey: string) =>
  roleKey.startsWith("article_editor") ||
  (roleKey.includes("editor") && !roleKey.includes("writer"));

const textOrUntyped = (schema: unknown, key: string) =>
  ["string", "any"].includes(propertyTypeOf(schema, key));

/** The output key the approval will read, or null when the writer offers none of them. */
function draftKeyOf(definition: AgentDefinition): string | null {
  const declared = schemaPropertyKeys(definition.outputSchema);
  return DRAFT_KEYS.find((key) => declared.has(key)) ?? null;
}

/**
 * A writer fits when nothing it requires can come from the start node (which maps nothing) and
 * it declares one of the draft keys; an editor when all it requires is the approved draft and it
 * declares the final article and title. Anything else would fail validation at activation.
 */
function fitsAsWriter(definition: AgentDefinition): boolean {
  return schemaRequiredKeys(definition.inputSchema).length === 0 && draftKeyOf(definition) !== null;
}

function fitsAsEditor(definition: AgentDefinition): boolean {
  const input = definition.inputSchema;
  const declared = schemaPropertyKeys(input);
  return (
    schemaRequiredKeys(input).every((key) => key === "inputDraft") &&
    (declared.size === 0 || declared.has("inputDraft")) &&
    textOrUntyped(definition.outputSchema, "article") &&
    textOrUntyped(definition.outputSchema, "title")
  );
}

function pipelineWriter(companyId: string, stamp: string, displayName: string): CreateAgentInput {
  return {
    companyId,
    displayName,
    department: "content",
    roleKey: `article_writer_${stamp}`,
    definition: {
      name: displayName,
      role: "記事の下書き担当",
      purpose: "依頼と入力をもとに、日本語の記事下書きを書く。",
      responsibilities: ["本文の下書きを書く", "見出し案を出す"],
      instructions:
        "あなたは日本語の記事ライターです。依頼文と入力を踏まえ、読者に有用な下書きを書いてください。出力は JSON で draft（本文）と任意の headline を返します。事実でない断定は避け、推測は推測と分かるように書いてください。",
      inputSchema: { type: "object", properties: {}, additionalProperties: true },
      outputSchema: ARTICLE_DRAFT_SCHEMA,
      skills: ["drafting", "outline"],
      toolPermissions: [],
    },
  };
}

function pipelineEditor(companyId: string, stamp: string, displayName: string): CreateAgentInput {
  return {
    companyId,
    displayName,
    department: "content",
    roleKey: `article_editor_${stamp}`,
    definition: {
      name: displayName,
      role: "記事の仕上げ担当",
      purpose: "許可済みの下書きを読みやすく整え、完成原稿にする。",
      responsibilities: ["わかりやすく直す", "タイトルを整える"],
      instructions:
        "あなたは日本語の記事編集者です。承認済みの下書き（inputDraft）を読みやすく整え、完成原稿 article と title を JSON で返します。内容を捏造で水増しせず、構成と文体を整えることに集中してください。",
      inputSchema: EDITOR_INPUT_SCHEMA,
      outputSchema: FINAL_ARTICLE_SCHEMA,
      skills: ["editing"],
      toolPermissions: [],
    },
  };
}

/** The article template pinned to the two agents; the writer's draft key feeds the approval. */
export function articleWorkflowDefinition(
  writer: Pinned,
  editor: Pinned,
  stamp: string,
): WorkflowDefinition {
  const edge = (
    edgeId: string,
    fromNodeId: string,
    toNodeId: string,
    keys: [string, string][],
  ) => ({
    edgeId,
    fromNodeId,
    toNodeId,
    mapping: keys.map(([fromKey, toKey]) => ({ fromKey, toKey })),
    condition: null,
    label: "",
  });
  return normalizeWorkflowDefinition({
    name: `記事の仕事手順 ${stamp}`,
    purpose: WORKFLOW_PURPOSE,
    inputSchema: {
      type: "object",
      properties: { topic: { type: "string" }, audience: { type: "string" } },
      additionalProperties: true,
    },
    outputSchema: FINAL_ARTICLE_SCHEMA,
    nodes: [
      { nodeId: "node_start", type: "start", label: "START" },
      {
        nodeId: "node_writer",
        type: "agent",
        label: "Writer",
        agentId: writer.agentId,
        agentVersionId: writer.version.agentVersionId,
      },
      {
        nodeId: "node_ha",
        type: "human_approval",
        label: "下書き確認",
        title: "記事下書きの承認",
        description: "下書きを確認し、問題なければ承認してください。",
        approvalType: "content_review",
        required: true,
      },
      {
        nodeId: "node_editor",
        type: "agent",
        label: "Editor",
        agentId: editor.agentId,
        agentVersionId: editor.version.agentVersionId,
      },
      { nodeId: "node_end", type: "end", label: "END" },
    ],
    edges: [
      edge("e_start_writer", "node_start", "node_writer", []),
      edge("e_writer_ha", "node_writer", "node_ha", [
        [draftKeyOf(writer.version.definition) ?? "draft", "payload"],
      ]),
      edge("e_ha_editor", "node_ha", "node_editor", [["payload", "inputDraft"]]),
      edge("e_editor_end", "node_editor", "node_end", [
        ["article", "article"],
        ["title", "title"],
      ]),
    ],
    approvalPolicy: {
      requireHumanApprovalForHighRisk: true,
      notes: "Article draft requires human approval before editing.",
    },
    failurePolicy: { onNodeFailure: "stop", notes: "" },
    metadata: { phase5b: ARTICLE_PIPELINE_MARKER, stamp },
  });
}

/** The first candidate whose active version fits; null when none does. */
function firstFitting(
  candidates: AgentWithActiveVersion[],
  fits: (definition: AgentDefinition) => boolean,
): Pinned | null {
  for (const { agent, activeVersion } of candidates) {
    if (activeVersion?.versionStatus === "active" && fits(activeVersion.definition)) {
      return { agentId: agent.agentId, version: activeVersion };
    }
  }
  return null;
}

/** The agent a hire leaves behind, pinned to its active version. */
function pinnedHire(hired: AgentDetail): Pinned {
  const active = hired.versions.find((version) => version.versionStatus === "active");
  if (!active) throw new Error("active agent versions missing after activate");
  return { agentId: hired.agent.agentId, version: active };
}

/** The agents as this preparation read and hires them: what its pins name once the batch lands. */
function pinSourceOf(listed: AgentWithActiveVersion[], hired: AgentDetail[]): AgentPinSource {
  const agentsById = new Map<string, Agent>();
  const versionsById = new Map<string, AgentVersion>();
  for (const { agent, activeVersion } of listed) {
    agentsById.set(agent.agentId, agent);
    if (activeVersion) versionsById.set(activeVersion.agentVersionId, activeVersion);
  }
  for (const { agent, versions } of hired) {
    agentsById.set(agent.agentId, agent);
    for (const version of versions) versionsById.set(version.agentVersionId, version);
  }
  return {
    getById: async (agentId) => agentsById.get(agentId) ?? null,
    getVersion: async (versionId) => versionsById.get(versionId) ?? null,
  };
}

/** The graph of a definition: what two preparations for the same agents have in common. */
const graphOf = (definition: WorkflowDefinition) =>
  stableStringify([
    definition.inputSchema,
    definition.outputSchema,
    definition.nodes,
    definition.edges,
    definition.failurePolicy,
  ]);

export interface ArticlePipelineServices {
  agents: AgentService;
  workflows: WorkflowService;
  /** The database both services write to: the preparation's writes go out as one batch. */
  db: AppSqlClient;
}

export interface ArticlePipelineOptions {
  /** The workflow's stamp; the current time in milliseconds by default. */
  stamp?: string;
  /** The caller's own statements for the same batch, such as remembering the workflow. */
  alsoRecord?: (tx: AppSqlClient, pipeline: ArticlePipeline) => Promise<unknown>;
}

const BATCH_FAILED = "Failed to prepare the article workflow";

/**
 * Prepares the agents and an active article workflow for the company. Only agents whose
 * contracts fit the template are reused, so the new workflow passes validation and no draft is
 * left behind; an active workflow made earlier for the same agents is returned as it is, so
 * preparing again adds nothing.
 *
 * Everything is read in one wave and written in one guarded batch: the hires with their
 * activation, the workflow with its activation, and the caller's statements; a batch that
 * fails anywhere leaves nothing. Only when the workflow's own checks refuse it are the hires
 * written alone, so the agents made for it stay, as separate steps would leave them.
 */
export async function ensureArticlePipeline(
  companyId: string,
  { agents, workflows, db }: ArticlePipelineServices,
  { stamp = String(Date.now()), alsoRecord }: ArticlePipelineOptions = {},
): Promise<ArticlePipeline> {
  // One wave: the company check for the whole preparation, the agents and the workflows.
  const companyChecked = agents.requireCompany(companyId);
  const agentList = agents.listWithActiveVersions(companyId);
  const workflowList = workflows.listWithActiveVersions(companyId);
  agentList.catch(() => undefined);
  workflowList.catch(() => undefined);
  await companyChecked;
  const allAgents = await agentList;
  const listed = allAgents.filter(({ agent }) => agent.lifecycleStatus === "active");
  const writerCandidates = listed.filter(({ agent }) => isWriterRole(agent.roleKey));
  const fittingWriter = firstFitting(writerCandidates, fitsAsWriter);
  // A writer hired now is not among the listed agents, so only a reused one is kept out here.
  const editorCandidates = listed.filter(
    ({ agent }) => agent.agentId !== fittingWriter?.agentId && isEditorRole(agent.roleKey),
  );
  const fittingEditor = firstFitting(editorCandidates, fitsAsEditor);
  const [writerHire, editorHire] = await Promise.all([
    fittingWriter
      ? null
      : agents.planHire(
          pipelineWriter(
            companyId,
            stamp,
            writerCandidates[0]?.agent.displayName ?? "記事の下書き担当",
          ),
        ),
    fittingEditor
      ? null
      : agents.planHire(
          pipelineEditor(
            companyId,
            stamp,
            editorCandidates[0]?.agent.displayName ?? "記事の仕上げ担当",
          ),
        ),
  ]);
  const hires = [writerHire, editorHire].filter((hire) => hire !== null);
  const writer = fittingWriter ?? pinnedHire(writerHire!.result);
  const editor = fittingEditor ?? pinnedHire(editorHire!.result);

  const definition = articleWorkflowDefinition(writer, editor, stamp);
  const existing = findPreparedWorkflow(await workflowList, graphOf(definition));
  const pair = { writerAgentId: writer.agentId, editorAgentId: editor.agentId };
  if (existing) {
    const pipeline = { ...pair, ...existing };
    await writeTogether(db, hires, alsoRecord && ((tx) => alsoRecord(tx, pipeline)));
    return pipeline;
  }

  let created: PlannedWrite<WorkflowDetail>;
  try {
    created = await workflows.planCreateActive(
      {
        companyId,
        name: definition.name,
        description: WORKFLOW_DESCRIPTION,
        purpose: WORKFLOW_PURPOSE,
        definition,
      },
      pinSourceOf(
        allAgents,
        hires.map((hire) => hire.result),
      ),
    );
  } catch (refusal) {
    await writeTogether(db, hires);
    throw refusal;
  }
  const { workflow, versions } = created.result;
  const active = versions.find((version) => version.versionStatus === "active") ?? versions[0];
  const pipeline: ArticlePipeline = {
    ...pair,
    workflowId: workflow.workflowId,
    workflowVersionId: active.workflowVersionId,
    workflowName: definition.name,
  };
  await writeTogether(db, [...hires, created], alsoRecord && ((tx) => alsoRecord(tx, pipeline)));
  return pipeline;
}

/** The planned writes and the caller's statements as one batch; nothing is sent for none. */
async function writeTogether(
  db: AppSqlClient,
  writes: readonly PlannedWrite<unknown>[],
  also?: (tx: AppSqlClient) => Promise<unknown>,
): Promise<void> {
  if (writes.length === 0 && !also) return;
  await storageStep(WorkflowStorageError, BATCH_FAILED, () =>
    db.runInTransaction(async (tx) => {
      for (const write of writes) await write.record(tx);
      await also?.(tx);
    }),
  );
}

/** An active article workflow of the company whose active version has exactly this graph. */
function findPreparedWorkflow(
  listed: readonly WorkflowWithActiveVersion[],
  graph: string,
): Omit<ArticlePipeline, "writerAgentId" | "editorAgentId"> | null {
  for (const { workflow, activeVersion } of listed) {
    if (workflow.lifecycleStatus !== "active" || typeof activeVersion !== "object") continue;
    if (
      activeVersion?.versionStatus === "active" &&
      activeVersion.definition.metadata.phase5b === ARTICLE_PIPELINE_MARKER &&
      graphOf(activeVersion.definition) === graph
    ) {
      return {
        workflowId: workflow.workflowId,
        workflowVersionId: activeVersion.workflowVersionId,
        workflowName: workflow.name,
      };
    }
  }
  return null;
}
