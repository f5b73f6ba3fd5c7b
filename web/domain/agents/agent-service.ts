import type { SqliteCompanyRepository } from "../company";
import {
  newId,
  nowIso,
  storageStep,
  trimText,
  versionsAfterActivation,
  type PlannedWrite,
} from "../shared";
import type {
  Agent,
  AgentDetail,
  AgentDraftPatch,
  AgentLifecycleStatus,
  AgentVersion,
  AgentWithActiveVersion,
  CreateAgentInput,
} from "./agent";
import {
  agentDefinitionHash,
  assertSupportedSchemas,
  defaultAgentDefinition,
  firstDraftVersion,
  nextPatchVersion,
  normalizeAgentDefinition,
} from "./definition";
import { AgentStorageError, AgentValidationError as Invalid } from "./errors";
import type { ActivateVersionArgs, SqliteAgentRepository } from "./sqlite-agent-repository";
import {
  AGENT_TEXT_MAX,
  assertNoDangerousTools,
  checkDepartment,
  checkRoleKey,
  requiredAgentText,
} from "./validation";

const store = <T>(message: string, step: () => Promise<T>) =>
  storageStep(AgentStorageError, message, step);

/**
 * The company's AI employees. A definition changes only while its version is a draft; an
 * activated version is frozen and checked against its hash before anything relies on it.
 */
export class AgentService {
  constructor(
    readonly agents: SqliteAgentRepository,
    readonly companies: SqliteCompanyRepository,
  ) {}

  listByCompany(companyId: string): Promise<Agent[]> {
    return store("Failed to list agents", () => this.agents.listByCompany(companyId));
  }

  /** The company's agents, oldest first, each with the version it works from, in one select. */
  listWithActiveVersions(companyId: string): Promise<AgentWithActiveVersion[]> {
    return store("Failed to list agents", () => this.agents.listWithActiveVersions(companyId));
  }

  getDetail(agentId: string): Promise<AgentDetail | null> {
    return store("Failed to load agent detail", async () => {
      // Both at once: an unknown agent simply has no versions.
      const [agent, versions] = await Promise.all([
        this.agents.getById(agentId),
        this.agents.listVersions(agentId),
      ]);
      return agent ? { agent, versions } : null;
    });
  }

  async createDraftFromManual(input: CreateAgentInput): Promise<AgentDetail> {
    await this.requireCompany(input.companyId);
    const detail = await draftFromManual(input);
    const [version] = detail.versions;
    await store("Failed to create agent draft", () =>
      this.agents.insertAgentWithDraft(detail.agent, version),
    );
    return detail;
  }

  /** Refuses an id that names no company, as a create does. */
  async requireCompany(companyId: string): Promise<void> {
    if (!(await this.companies.getById(companyId))) throw new Invalid("Company not found");
  }

  /**
   * `createDraftFromManual` followed by `activate` of its first version, as writes for the
   * caller's batch: the caller has checked the company in the same action. The result is the
   * agent as the batch leaves it, active.
   */
  async planHire(input: CreateAgentInput): Promise<PlannedWrite<AgentDetail>> {
    const created = await draftFromManual(input);
    const [version] = created.versions;
    const activation = await this.checkedActivation(created, version.agentVersionId);
    return {
      result: activation.detail,
      record: async (tx) => {
        await this.agents.recordAgentWithDraft(tx, created.agent, version);
        if (activation.args) await this.agents.recordActivation(tx, activation.args);
      },
    };
  }

  async editDraft(
    agentId: string,
    versionId: string,
    patch: AgentDraftPatch,
  ): Promise<AgentVersion> {
    const { agent, version } = await this.loadVersion(agentId, versionId);
    if (version.versionStatus !== "draft" && version.versionStatus !== "candidate") {
      throw new Invalid(
        "Only draft/candidate versions can be edited; clone active versions instead",
      );
    }
    const { displayName, ...fields } = patch;
    // A field left out of the patch keeps its stored value; the tools also survive a null.
    const overlay = presentFields(fields, [undefined]);
    const definition = normalizeAgentDefinition({
      ...version.definition,
      ...overlay,
      toolPermissions: overlay.toolPermissions ?? version.definition.toolPermissions,
    });
    assertNoDangerousTools(definition.toolPermissions);
    assertSupportedSchemas(definition);
    const edited: AgentVersion = {
      ...version,
      definition,
      definitionHash: await agentDefinitionHash(definition),
    };
    const renamed =
      typeof displayName === "string" && trimText(displayName) !== ""
        ? requiredAgentText(displayName, "displayName", AGENT_TEXT_MAX)
        : agent.displayName;
    const updated: Agent = {
      ...agent,
      displayName: renamed,
      department: definition.department,
      updatedAt: nowIso(),
    };
    await store("Failed to save draft", () =>
      this.agents.updateDraftVersionAndAgent(edited, updated),
    );
    return edited;
  }

  /**
   * Activates a version. A caller that holds the agent's detail (a draft it has just created)
   * passes it instead of having it read; the batch's guards refuse a copy that is no longer the
   * stored one. The detail given back is the held one as the batch changed it.
   */
  async activate(agentId: string, versionId: string, held?: AgentDetail): Promise<AgentDetail> {
    const detail = held ?? (await this.requireDetail(agentId));
    const activation = await this.checkedActivation(detail, versionId);
    if (!activation.args) return detail;
    const { args } = activation;
    await store("Failed to activate agent version", () => this.agents.activateVersionAtomic(args));
    return activation.detail;
  }

  /**
   * The activation's rules on a detail: the batch's arguments and the detail as the batch leaves
   * it, or no arguments for a version that is already active.
   */
  private async checkedActivation(
    detail: AgentDetail,
    versionId: string,
  ): Promise<{ detail: AgentDetail; args: ActivateVersionArgs | null }> {
    const { agent } = detail;
    if (agent.lifecycleStatus === "archived") {
      throw new Invalid("Cannot activate an archived agent; restore first");
    }
    const version = findVersion(detail, versionId);
    if (version.versionStatus === "active") return { detail, args: null };
    if (version.versionStatus !== "draft" && version.versionStatus !== "candidate") {
      throw new Invalid("Only draft or candidate versions can be activated");
    }
    if ((await agentDefinitionHash(version.definition)) !== version.definitionHash) {
      throw new Invalid("definitionHash mismatch — definition may have been tampered");
    }
    assertNoDangerousTools(version.definition.toolPermissions);
    const now = nowIso();
    return {
      detail: activatedDetail(detail, versionId, now),
      args: {
        agentId: agent.agentId,
        versionId,
        previousActiveVersionId: agent.activeVersionId,
        activatedAt: now,
        agentUpdatedAt: now,
        agentRead: agent,
      },
    };
  }

  /** A new draft from the active definition, one patch number up. */
  async cloneActiveForEdit(agentId: string): Promise<AgentVersion> {
    const detail = await this.requireDetail(agentId);
    const { agent } = detail;
    if (!agent.activeVersionId) throw new Invalid("No active version to clone");
    const active = detail.versions.find(
      (version) =>
        version.agentVersionId === agent.activeVersionId && version.versionStatus === "active",
    );
    if (!active) throw new Invalid("Active version record not found");
    const definition = normalizeAgentDefinition(active.definition);
    const now = nowIso();
    const draft: AgentVersion = {
      agentVersionId: newId("agv"),
      agentId,
      semanticVersion: nextPatchVersion(active.semanticVersion),
      definition,
      versionStatus: "draft",
      createdAt: now,
      activatedAt: null,
      definitionHash: await agentDefinitionHash(definition),
    };
    await store("Failed to clone active version", () =>
      this.agents.insertVersion(draft, { ...agent, updatedAt: now }),
    );
    return draft;
  }

  pause(agentId: string): Promise<Agent> {
    return this.setLifecycle(agentId, "paused", ["active"]);
  }

  resume(agentId: string): Promise<Agent> {
    return this.setLifecycle(agentId, "active", ["paused"]);
  }

  archive(agentId: string): Promise<Agent> {
    return this.setLifecycle(agentId, "archived", ["draft", "active", "paused"]);
  }

  restoreFromArchive(agentId: string): Promise<Agent> {
    return this.setLifecycle(agentId, "paused", ["archived"]);
  }

  /**
   * Moves the agent to `target` from one of `allowed`. The write lands only if no other
   * window changed the agent since it was read; otherwise nothing changes.
   */
  async setLifecycle(
    agentId: string,
    target: AgentLifecycleStatus,
    allowed: readonly AgentLifecycleStatus[],
  ): Promise<Agent> {
    const agent = await store("Failed to load agent", () => this.agents.getById(agentId));
    if (!agent) throw new Invalid("Agent not found");
    if (!allowed.includes(agent.lifecycleStatus)) {
      throw new Invalid(`Cannot change lifecycle from ${agent.lifecycleStatus} to ${target}`);
    }
    if (target === "active" && !agent.activeVersionId) {
      throw new Invalid("Cannot resume/activate lifecycle without an active version");
    }
    if (agent.activeVersionId) {
      const activeId = agent.activeVersionId;
      const active = await store("Failed to load agent", () => this.agents.getVersion(activeId));
      if (active && (await agentDefinitionHash(active.definition)) !== active.definitionHash) {
        throw new Invalid("active definition hash drift detected");
      }
    }
    const updated: Agent = { ...agent, lifecycleStatus: target, updatedAt: nowIso() };
    await store("Failed to update agent lifecycle", () => this.agents.updateAgent(updated, agent));
    return updated;
  }

  private async requireDetail(agentId: string): Promise<AgentDetail> {
    const detail = await this.getDetail(agentId);
    if (!detail) throw new Invalid("Agent not found");
    return detail;
  }

  private async loadVersion(agentId: string, versionId: string) {
    const detail = await this.requireDetail(agentId);
    return { agent: detail.agent, version: findVersion(detail, versionId) };
  }
}

/** A new agent and its first version, a draft, from the input's fields and the defaults. */
async function draftFromManual(input: CreateAgentInput): Promise<AgentDetail> {
  const department = checkDepartment(input.department);
  const roleKey = checkRoleKey(input.roleKey);
  const displayName = requiredAgentText(input.displayName, "displayName", AGENT_TEXT_MAX);
  const definition = defaultAgentDefinition({
    name: displayName,
    department,
    role: roleKey.replaceAll("_", " "),
    toolPermissions: [],
    ...presentFields(input.definition ?? {}, [null, undefined]),
  });
  assertNoDangerousTools(definition.toolPermissions);
  assertSupportedSchemas(definition);
  const now = nowIso();
  const agentId = newId("agt");
  const agent: Agent = {
    agentId,
    companyId: input.companyId,
    displayName,
    department,
    roleKey,
    lifecycleStatus: "draft",
    activeVersionId: null,
    createdAt: now,
    updatedAt: now,
    schemaVersion: 1,
  };
  return { agent, versions: [await firstDraftVersion(agentId, definition, now)] };
}

/** The detail as the activation batch leaves it: the one active version, the agent active. */
function activatedDetail(detail: AgentDetail, versionId: string, now: string): AgentDetail {
  const previous = detail.agent.activeVersionId;
  return {
    agent: {
      ...detail.agent,
      lifecycleStatus: "active",
      activeVersionId: versionId,
      updatedAt: now,
    },
    versions: versionsAfterActivation(
      detail.versions,
      (version) => version.agentVersionId,
      versionId,
      previous,
      now,
    ),
  };
}

function findVersion(detail: AgentDetail, versionId: string): AgentVersion {
  const version = detail.versions.find((candidate) => candidate.agentVersionId === versionId);
  if (!version) throw new Invalid("Version not found");
  return version;
}

/** The members of `fields` whose value is not one of `absent`. */
function presentFields<T extends object>(fields: T, absent: readonly unknown[]): Partial<T> {
  return Object.fromEntries(
    Object.entries(fields).filter(([, value]) => !absent.includes(value)),
  ) as Partial<T>;
}
