// The guided records: each slot's current job and the kept texts, per company. They are the
// owner's work and live in the database; only the writer mode stays in the page's storage.

/** The two employee slots of the guided flow; each holds at most one current job. */
export type GuidedSlot = "first" | "second";

export type BeginnerJobPhase = "working" | "waiting_review";

export interface BeginnerJob {
  jobId: string;
  companyId: string;
  /** Display name of the employee the request went to, as it was at request time. */
  agentName: string;
  /** The posting theme at request time, trimmed; empty text when none. */
  theme: string;
  instruction: string;
  title: string;
  draft: string;
  practice: boolean;
  phase: BeginnerJobPhase;
  createdAt: string;
  /** Set once the owner approved; its presence is what "approved" means. */
  approvedAt?: string;
  approvalNote?: string | null;
  /** Real-AI mode: the run producing the draft. */
  workflowRunId?: string;
  approvalRequestId?: string | null;
}

export interface BeginnerDeliverable {
  deliverableId: string;
  companyId: string;
  jobId: string;
  title: string;
  body: string;
  agentName: string;
  theme: string;
  practice: boolean;
  savedAt: string;
}

export type WriterMode = "practice" | "real";

export const JOB_ID_PREFIX: Record<GuidedSlot, string> = { first: "bjob_", second: "bjob2_" };
export const DELIVERABLE_ID_PREFIX = "bdel_";

/** Page-storage keys: the writer mode, and the records older builds kept there before the database. */
export const GUIDED_KEYS = {
  job: (slot: GuidedSlot, companyId: string) =>
    slot === "first"
      ? `wrenmoor.beginner.job.v1.${companyId}`
      : `wrenmoor.beginner.job.second.v1.${companyId}`,
  deliverables: (companyId: string) => `wrenmoor.beginner.deliverables.v1.${companyId}`,
  articleWorkflowId: (companyId: string) => `wrenmoor.beginner.articleWorkflowId.v1.${companyId}`,
  writerMode: "wrenmoor.beginner.writerMode.v1",
} as const;

export function isJobApproved(job: BeginnerJob | null | undefined): boolean {
  return Boolean(job?.approvedAt);
}

export function isJobWorking(job: BeginnerJob | null | undefined): boolean {
  return Boolean(job) && !isJobApproved(job) && job!.phase === "working";
}

export function deliverableForJob(
  deliverables: readonly BeginnerDeliverable[],
  jobId: string | null | undefined,
): BeginnerDeliverable | null {
  if (!jobId) return null;
  return deliverables.find((item) => item.jobId === jobId) ?? null;
}
