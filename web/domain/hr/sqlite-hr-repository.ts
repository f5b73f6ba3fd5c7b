import {
  insertAgentRow,
  insertVersionRow,
  parseContractFieldsJson,
  type Agent,
  type AgentVersion,
  type Department,
} from "../agents";
import { isLostRace } from "../engine";
import type { AppSqlClient, Row } from "../shared";
import {
  HIRING_ADVICE,
  PRIORITIES,
  RECOMMENDATION_STATUSES,
  type HrDiagnosis,
  type HrRecommendation,
  type RecommendationStatus,
  type SourceEvidence,
} from "./hr";

const DIAGNOSIS_COLUMNS =
  "diagnosis_id, company_id, design_id, handoff_version, summary, generated_at, created_at";
const RECOMMENDATION_COLUMNS = [
  "recommendation_id",
  "diagnosis_id",
  "company_id",
  "role_key",
  "suggested_name",
  "department",
  "role",
  "recommendation_reason",
  "required_because",
  "priority",
  "suggested_inputs_json",
  "suggested_outputs_json",
  "suggested_skills_json",
  "suggested_quality_rules_json",
  "source_evidence_json",
  "unresolved_dependencies_json",
  "status",
  "hiring_advice",
  "existing_agent_id",
  "created_agent_id",
  "created_at",
  "updated_at",
  "suggested_input_fields_json",
  "suggested_output_fields_json",
];

export type AcceptOutcome = "created" | "already_accepted";

function oneOf<T extends string>(list: readonly T[], value: unknown, message: string): T {
  if (!(list as readonly unknown[]).includes(value)) throw new Error(message);
  return value as T;
}

/** A stored list of text; JSON that is not a list reads as empty, text that is not JSON fails. */
function textListJson(value: unknown): string[] {
  const parsed: unknown = JSON.parse(String(value));
  return Array.isArray(parsed) ? parsed.map(String) : [];
}

function evidenceJson(value: unknown): SourceEvidence[] {
  const parsed: unknown = JSON.parse(String(value));
  return Array.isArray(parsed) ? (parsed as SourceEvidence[]) : [];
}

const nullableText = (value: unknown) => (value === null ? null : String(value));

function toRecommendation(row: Row): HrRecommendation {
  return {
    recommendationId: String(row.recommendation_id),
    diagnosisId: String(row.diagnosis_id),
    companyId: String(row.company_id),
    roleKey: String(row.role_key),
    suggestedName: String(row.suggested_name),
    department: String(row.department) as Department,
    role: String(row.role),
    recommendationReason: String(row.recommendation_reason),
    requiredBecause: String(row.required_because),
    priority: oneOf(PRIORITIES, row.priority, "invalid priority in DB"),
    suggestedInputs: textListJson(row.suggested_inputs_json),
    suggestedOutputs: textListJson(row.suggested_outputs_json),
    suggestedInputFields: parseContractFieldsJson(nullableText(row.suggested_input_fields_json)),
    suggestedOutputFields: parseContractFieldsJson(nullableText(row.suggested_output_fields_json)),
    suggestedSkills: textListJson(row.suggested_skills_json),
    suggestedQualityRules: textListJson(row.suggested_quality_rules_json),
    sourceEvidence: evidenceJson(row.source_evidence_json),
    unresolvedDependencies: textListJson(row.unresolved_dependencies_json),
    status: oneOf(RECOMMENDATION_STATUSES, row.status, "invalid status in DB"),
    hiringAdvice: oneOf(HIRING_ADVICE, row.hiring_advice, "invalid hiring_advice in DB"),
    existingAgentId: nullableText(row.existing_agent_id),
    createdAgentId: nullableText(row.created_agent_id),
    createdAt: String(row.created_at),
    updatedAt: String(row.updated_at),
  };
}

function recommendationValues(rec: HrRecommendation): unknown[] {
  return [
    rec.recommendationId,
    rec.diagnosisId,
    rec.companyId,
    rec.roleKey,
    rec.suggestedName,
    rec.department,
    rec.role,
    rec.recommendationReason,
    rec.requiredBecause,
    rec.priority,
    JSON.stringify(rec.suggestedInputs),
    JSON.stringify(rec.suggestedOutputs),
    JSON.stringify(rec.suggestedSkills),
    JSON.stringify(rec.suggestedQualityRules),
    JSON.stringify(rec.sourceEvidence),
    JSON.stringify(rec.unresolvedDependencies),
    rec.status,
    rec.hiringAdvice,
    rec.existingAgentId,
    rec.createdAgentId,
    rec.createdAt,
    rec.updatedAt,
    JSON.stringify(rec.suggestedInputFields),
    JSON.stringify(rec.suggestedOutputFields),
  ];
}

const placeholders = (count: number) =>
  Array.from({ length: count }, (_, index) => `$${index + 1}`).join(", ");

/** Maps `hr_diagnoses` and `hr_recommendations` rows; a hire is one guarded batch. */
export class SqliteHrRepository {
  constructor(readonly db: AppSqlClient) {}

  insertDiagnosisWithRecommendations(diagnosis: HrDiagnosis): Promise<void> {
    return this.db.runInTransaction(async (tx) => {
      await tx.execute(
        `INSERT INTO hr_diagnoses (${DIAGNOSIS_COLUMNS}) VALUES (${placeholders(7)})`,
        [
          diagnosis.diagnosisId,
          diagnosis.companyId,
          diagnosis.designId,
          diagnosis.handoffVersion,
          diagnosis.summary,
          diagnosis.generatedAt,
          diagnosis.createdAt,
        ],
      );
      for (const rec of diagnosis.recommendations) {
        await tx.execute(
          `INSERT INTO hr_recommendations (${RECOMMENDATION_COLUMNS.join(", ")}) VALUES (${placeholders(RECOMMENDATION_COLUMNS.length)})`,
          recommendationValues(rec),
        );
      }
    });
  }

  async getDiagnosis(diagnosisId: string): Promise<HrDiagnosis | null> {
    const rows = await this.db.select(
      `SELECT ${DIAGNOSIS_COLUMNS} FROM hr_diagnoses WHERE diagnosis_id = $1 LIMIT 1`,
      [diagnosisId],
    );
    if (rows.length === 0) return null;
    const row = rows[0];
    return {
      diagnosisId: String(row.diagnosis_id),
      companyId: String(row.company_id),
      designId: String(row.design_id),
      handoffVersion: Number(row.handoff_version),
      summary: row.summary === null ? "" : String(row.summary),
      generatedAt: String(row.generated_at),
      createdAt: String(row.created_at),
      recommendations: await this.listRecommendations(diagnosisId),
    };
  }

  /** All share one creation time, so they come back in insertion (priority) order. */
  async listRecommendations(diagnosisId: string): Promise<HrRecommendation[]> {
    const rows = await this.db.select(
      "SELECT * FROM hr_recommendations WHERE diagnosis_id = $1 ORDER BY created_at ASC, rowid ASC",
      [diagnosisId],
    );
    return rows.map(toRecommendation);
  }

  async getRecommendation(recommendationId: string): Promise<HrRecommendation | null> {
    const rows = await this.db.select(
      "SELECT * FROM hr_recommendations WHERE recommendation_id = $1 LIMIT 1",
      [recommendationId],
    );
    return rows.length > 0 ? toRecommendation(rows[0]) : null;
  }

  /**
   * Sets the status to dismissed and nothing else, only while the row still has the status that
   * was read: a dismissal can never undo an acceptance that landed in between.
   */
  async dismiss(
    recommendationId: string,
    statusRead: RecommendationStatus,
    updatedAt: string,
  ): Promise<HrRecommendation> {
    await this.db.executeChecked(
      "UPDATE hr_recommendations SET status = 'dismissed', updated_at = $1 WHERE recommendation_id = $2 AND status = $3",
      [updatedAt, recommendationId, statusRead],
      1,
    );
    const stored = await this.getRecommendation(recommendationId);
    if (!stored) throw new Error("Recommendation update could not reload");
    return stored;
  }

  /**
   * Claims the recommendation and hires its draft agent in one batch. The claim comes first and
   * holds only while the recommendation is still proposed, so of two acceptances one hires and
   * the other writes nothing and hears `already_accepted`.
   */
  async acceptRecommendationAsDraftAtomic(
    recommendationId: string,
    agent: Agent,
    version: AgentVersion,
    time: string,
  ): Promise<AcceptOutcome> {
    try {
      await this.db.runInTransaction(async (tx) => {
        await tx.executeChecked(
          "UPDATE hr_recommendations SET status = 'accepted_as_draft', created_agent_id = $1, updated_at = $2 WHERE recommendation_id = $3 AND status = 'proposed'",
          [agent.agentId, time, recommendationId],
          1,
        );
        await insertAgentRow(tx, agent, 1);
        await insertVersionRow(tx, version, 1);
      });
      return "created";
    } catch (error) {
      if (isLostRace(error)) return "already_accepted";
      throw error;
    }
  }
}
