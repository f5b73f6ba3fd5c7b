// The agent records and their fixed vocabularies. Lists are in the order the pages show them.

export const DEPARTMENTS = [
  "executive",
  "research",
  "strategy",
  "content",
  "marketing",
  "product",
  "sales",
  "customer_success",
  "analytics",
  "operations",
  "other",
] as const;
export type Department = (typeof DEPARTMENTS)[number];

export const DEPARTMENT_LABELS: Record<Department, string> = {
  executive: "経営",
  research: "リサーチ",
  strategy: "戦略",
  content: "コンテンツ",
  marketing: "マーケティング",
  product: "プロダクト",
  sales: "セールス",
  customer_success: "カスタマーサクセス",
  analytics: "分析",
  operations: "オペレーション",
  other: "その他",
};

export const AGENT_LIFECYCLE_STATUSES = ["draft", "active", "paused", "archived"] as const;
export type AgentLifecycleStatus = (typeof AGENT_LIFECYCLE_STATUSES)[number];

export const AGENT_LIFECYCLE_LABELS: Record<AgentLifecycleStatus, string> = {
  draft: "下書き",
  active: "勤務中",
  paused: "休止",
  archived: "保管",
};

export const AGENT_VERSION_STATUSES = ["draft", "candidate", "active", "superseded"] as const;
export type AgentVersionStatus = (typeof AGENT_VERSION_STATUSES)[number];

export const AGENT_VERSION_STATUS_LABELS: Record<AgentVersionStatus, string> = {
  draft: "下書き",
  candidate: "候補",
  active: "勤務中",
  superseded: "過去版",
};

/** Tools no agent is ever granted without an explicit human grant. */
export const DANGEROUS_TOOLS = [
  "shell",
  "filesystem_write",
  "external_api",
  "email_send",
  "social_post",
  "billing",
  "delete",
] as const;

export const CONTRACT_FIELD_TYPES = ["string", "number", "boolean", "object", "array"] as const;
export type ContractFieldType = (typeof CONTRACT_FIELD_TYPES)[number];

/** One AI employee: its identity and lifecycle. What it does lives in its versions. */
export interface Agent {
  agentId: string;
  companyId: string;
  displayName: string;
  department: Department;
  roleKey: string;
  lifecycleStatus: AgentLifecycleStatus;
  /** The id of the agent's one `active` version, or null before the first activation. */
  activeVersionId: string | null;
  createdAt: string;
  updatedAt: string;
  schemaVersion: 1;
}

export type JsonObject = Record<string, unknown>;

/** What an agent does. Stored as JSON with its keys in this order. */
export interface AgentDefinition {
  name: string;
  department: Department;
  role: string;
  purpose: string;
  responsibilities: string[];
  instructions: string;
  inputSchema: JsonObject;
  outputSchema: JsonObject;
  skills: string[];
  knowledgeRefs: string[];
  toolPermissions: string[];
  qualityRules: string[];
  evaluationMetrics: string[];
  connectedAgents: string[];
}

export interface AgentVersion {
  agentVersionId: string;
  agentId: string;
  semanticVersion: string;
  definition: AgentDefinition;
  versionStatus: AgentVersionStatus;
  createdAt: string;
  activatedAt: string | null;
  /** sha256 of the canonical JSON of the normalised definition, as stored. */
  definitionHash: string;
}

/** An agent and all its versions, oldest first. */
export interface AgentDetail {
  agent: Agent;
  versions: AgentVersion[];
}

/** An agent with the version it currently works from, if any. */
export interface AgentWithActiveVersion {
  agent: Agent;
  activeVersion: AgentVersion | null;
}

/** One property of an input or output schema, as the agent page edits it. */
export interface ContractField {
  key: string;
  type: ContractFieldType;
  required: boolean;
  description: string;
}

export interface CreateAgentInput {
  companyId: string;
  displayName: string;
  department: Department;
  roleKey: string;
  definition?: Partial<AgentDefinition>;
}

export type AgentDraftPatch = Partial<AgentDefinition> & { displayName?: string };
