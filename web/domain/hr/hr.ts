// The HR diagnosis records and their vocabularies, with the labels the HR page shows.
import type { Agent, ContractField, Department } from "../agents";
import type { BusinessDesignHandoff, Certainty } from "../design";

export const PRIORITIES = ["high", "medium", "low"] as const;
export type Priority = (typeof PRIORITIES)[number];
export const PRIORITY_LABELS: Record<Priority, string> = {
  high: "優先度: 高",
  medium: "優先度: 中",
  low: "優先度: 低",
};

export const RECOMMENDATION_STATUSES = ["proposed", "accepted_as_draft", "dismissed"] as const;
export type RecommendationStatus = (typeof RECOMMENDATION_STATUSES)[number];
export const RECOMMENDATION_STATUS_LABELS: Record<RecommendationStatus, string> = {
  proposed: "候補",
  accepted_as_draft: "下書き済み",
  dismissed: "見送り",
};

export const HIRING_ADVICE = ["hire_new", "existing_covers", "improve_existing"] as const;
export type HiringAdvice = (typeof HIRING_ADVICE)[number];
export const HIRING_ADVICE_LABELS: Record<HiringAdvice, string> = {
  hire_new: "新規採用が必要",
  existing_covers: "いまの社員で足りそう",
  improve_existing: "既存社員の改善候補",
};

/** Which mark of the design a recommendation rests on. */
export interface SourceEvidence {
  section: string;
  fieldKey: string;
  certainty: Certainty;
  summary: string;
}

/** What a recommendation provider proposes, before it is stored. */
export interface HrRecommendationDraft {
  roleKey: string;
  suggestedName: string;
  department: Department;
  role: string;
  recommendationReason: string;
  requiredBecause: string;
  priority: Priority;
  suggestedInputs: string[];
  suggestedOutputs: string[];
  suggestedInputFields: ContractField[];
  suggestedOutputFields: ContractField[];
  suggestedSkills: string[];
  suggestedQualityRules: string[];
  sourceEvidence: SourceEvidence[];
  unresolvedDependencies: string[];
  hiringAdvice: HiringAdvice;
  existingAgentId: string | null;
}

export interface HrRecommendation extends HrRecommendationDraft {
  recommendationId: string;
  diagnosisId: string;
  companyId: string;
  status: RecommendationStatus;
  createdAgentId: string | null;
  createdAt: string;
  updatedAt: string;
}

export interface HrDiagnosis {
  diagnosisId: string;
  companyId: string;
  designId: string;
  handoffVersion: number;
  summary: string;
  generatedAt: string;
  createdAt: string;
  /** In priority order, as the provider gave them. */
  recommendations: HrRecommendation[];
}

/** Anything that turns a hand-off and the current agents into recommendation drafts. */
export interface RecommendationProvider {
  recommend(
    handoff: BusinessDesignHandoff,
    existingAgents: readonly Agent[],
  ): HrRecommendationDraft[];
}

export interface AcceptedRecommendation {
  recommendation: HrRecommendation;
  agentId: string;
}
