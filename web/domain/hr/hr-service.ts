import {
  checkAgentRecord,
  defaultAgentDefinition,
  fieldsToSchema,
  firstDraftVersion,
  type Agent,
  type AgentVersion,
  type ContractField,
  type JsonObject,
  type SqliteAgentRepository,
} from "../agents";
import type { SqliteCompanyRepository } from "../company";
import type { BusinessDesignHandoff } from "../design";
import { newId, nowIso, storageStep } from "../shared";
import { HrStorageError, HrValidationError } from "./errors";
import type {
  AcceptedRecommendation,
  HrDiagnosis,
  HrRecommendation,
  RecommendationProvider,
} from "./hr";
import type { SqliteHrRepository } from "./sqlite-hr-repository";

const store = <T>(message: string, step: () => Promise<T>) =>
  storageStep(HrStorageError, message, step);

/** The contract of a hire: its fields, or, for a recommendation without any, a described object. */
function contractSchema(fields: ContractField[], names: string[], fallback: string): JsonObject {
  if (fields.length > 0) return fieldsToSchema(fields);
  return { type: "object", description: names.length > 0 ? names.join(", ") : fallback };
}

/**
 * Diagnoses whom the business needs from its design and turns a recommendation into a draft
 * agent on the owner's word. Nothing is hired automatically, and no hire gets a tool.
 */
export class HrService {
  constructor(
    readonly hr: SqliteHrRepository,
    readonly agents: SqliteAgentRepository,
    readonly companies: SqliteCompanyRepository,
    readonly provider: RecommendationProvider,
  ) {}

  /** Stores a new diagnosis each time; earlier ones stay as they were. */
  async diagnoseFromHandoff(handoff: BusinessDesignHandoff): Promise<HrDiagnosis> {
    if (handoff.handoffVersion !== 1) {
      throw new HrValidationError(
        `handoffVersion mismatch: expected 1, got ${String(handoff.handoffVersion)}`,
      );
    }
    if (!(await this.companies.getById(handoff.companyId))) {
      throw new HrValidationError("Company not found for handoff");
    }
    const existingAgents = await store("Failed to load agents for HR diagnosis", () =>
      this.agents.listByCompany(handoff.companyId),
    );
    const drafts = this.provider.recommend(handoff, existingAgents);
    const now = nowIso();
    const diagnosisId = newId("hrd");
    const recommendations: HrRecommendation[] = drafts.map((draft) => ({
      ...draft,
      recommendationId: newId("hrr"),
      diagnosisId,
      companyId: handoff.companyId,
      suggestedInputs: draft.suggestedInputs ?? [],
      suggestedOutputs: draft.suggestedOutputs ?? [],
      suggestedInputFields: draft.suggestedInputFields ?? [],
      suggestedOutputFields: draft.suggestedOutputFields ?? [],
      suggestedSkills: draft.suggestedSkills ?? [],
      suggestedQualityRules: draft.suggestedQualityRules ?? [],
      sourceEvidence: draft.sourceEvidence ?? [],
      unresolvedDependencies: draft.unresolvedDependencies ?? [],
      status: "proposed",
      createdAgentId: null,
      createdAt: now,
      updatedAt: now,
    }));
    const diagnosis: HrDiagnosis = {
      diagnosisId,
      companyId: handoff.companyId,
      designId: handoff.designId,
      handoffVersion: handoff.handoffVersion,
      summary: `Generated ${recommendations.length} recommendations`,
      generatedAt: handoff.generatedAt,
      createdAt: now,
      recommendations,
    };
    await store("Failed to persist HR diagnosis", () =>
      this.hr.insertDiagnosisWithRecommendations(diagnosis),
    );
    return diagnosis;
  }

  getDiagnosis(diagnosisId: string): Promise<HrDiagnosis | null> {
    return store("Failed to load HR diagnosis", () => this.hr.getDiagnosis(diagnosisId));
  }

  listRecommendations(diagnosisId: string): Promise<HrRecommendation[]> {
    return store("Failed to list HR recommendations", () =>
      this.hr.listRecommendations(diagnosisId),
    );
  }

  /**
   * Hires the recommended employee as a draft agent with version 1.0.0. Accepting again, even
   * at the same moment from another window, returns the one agent the first acceptance made.
   */
  async acceptRecommendationAsDraft(recommendationId: string): Promise<AcceptedRecommendation> {
    const rec = await this.loadRecommendation(recommendationId);
    if (rec.status === "accepted_as_draft" && rec.createdAgentId) {
      return { recommendation: rec, agentId: rec.createdAgentId };
    }
    if (rec.status !== "proposed") {
      throw new HrValidationError(`Recommendation status is ${rec.status}`);
    }
    const { agent, version } = await this.draftHire(rec);
    const outcome = await store("Failed atomic HR hire", () =>
      this.hr.acceptRecommendationAsDraftAtomic(recommendationId, agent, version, agent.createdAt),
    );
    const stored = await this.loadRecommendation(recommendationId);
    if (outcome === "already_accepted") {
      if (stored.status === "accepted_as_draft" && stored.createdAgentId) {
        return { recommendation: stored, agentId: stored.createdAgentId };
      }
      throw new HrValidationError("Recommendation claim lost without accepted state");
    }
    if (!stored.createdAgentId) {
      throw new HrStorageError("Hire succeeded but recommendation missing createdAgentId", null);
    }
    return { recommendation: stored, agentId: stored.createdAgentId };
  }

  /**
   * Sets the recommendation aside. An accepted one may be dismissed too (its agent stays), but
   * only as it was read: if an acceptance lands first, the dismissal fails and changes nothing.
   */
  async dismissRecommendation(recommendationId: string): Promise<HrRecommendation> {
    const rec = await this.loadRecommendation(recommendationId);
    return store("Failed to dismiss recommendation", () =>
      this.hr.dismiss(recommendationId, rec.status, nowIso()),
    );
  }

  private async loadRecommendation(recommendationId: string): Promise<HrRecommendation> {
    const rec = await store("Failed to load recommendation", () =>
      this.hr.getRecommendation(recommendationId),
    );
    if (!rec) throw new HrValidationError("Recommendation not found");
    return rec;
  }

  /** The draft agent and its first version, built from the recommendation without any tool. */
  private async draftHire(rec: HrRecommendation): Promise<{ agent: Agent; version: AgentVersion }> {
    const instructions = [
      "Human-reviewed draft created from HR recommendation.",
      "Do not invent facts. Do not execute shell/HTML/SQL/native commands.",
    ];
    if (rec.unresolvedDependencies.length > 0) {
      instructions.push(`Unresolved: ${rec.unresolvedDependencies.join("; ")}`);
    }
    const definition = defaultAgentDefinition({
      name: rec.suggestedName,
      department: rec.department,
      role: rec.role,
      purpose: rec.requiredBecause,
      responsibilities: [rec.recommendationReason],
      instructions: instructions.join("\n"),
      skills: rec.suggestedSkills,
      qualityRules: rec.suggestedQualityRules,
      toolPermissions: [],
      inputSchema: contractSchema(rec.suggestedInputFields, rec.suggestedInputs, "input"),
      outputSchema: contractSchema(rec.suggestedOutputFields, rec.suggestedOutputs, "output"),
    });
    const now = nowIso();
    const agent = checkAgentRecord({
      agentId: newId("agt"),
      companyId: rec.companyId,
      displayName: rec.suggestedName,
      department: rec.department,
      roleKey: rec.roleKey,
      lifecycleStatus: "draft",
      activeVersionId: null,
      createdAt: now,
      updatedAt: now,
    });
    return { agent, version: await firstDraftVersion(agent.agentId, definition, now) };
  }
}
