// The shell's state: which view is shown and everything the home screen and the pages read.
// It lives as long as the page; nothing here is stored.
import type { Company } from "../../domain/company";
import type { Agent } from "../../domain/agents";
import type { BusinessDesign } from "../../domain/design";
import { ownerFailureText } from "../shared/failure-text";

/** The guided views, beside which the office companion may stand. */
const GUIDED_VIEW_IDS = [
  "home",
  "company",
  "themeFirst",
  "hireFirst",
  "hireAdditional",
  "requestFirst",
  "approveFirst",
  "saveDeliverable",
  "requestSecond",
  "approveSecond",
  "saveSecondDeliverable",
  "deliverablesList",
] as const;

export const VIEW_IDS = [
  ...GUIDED_VIEW_IDS,
  "office",
  "wizard",
  "summary",
  "hr",
  "agents",
  "agentDetail",
  "workflows",
  "workflowDetail",
  "workOrder",
  "ceo",
  "providerSettings",
  "runs",
  "runDetail",
  "approvals",
  "backup",
] as const;

export type ViewId = (typeof VIEW_IDS)[number];

export const BEGINNER_VIEWS: ReadonlySet<ViewId> = new Set<ViewId>(GUIDED_VIEW_IDS);

/** The part of a guided job the shell itself looks at. */
export interface GuidedJob {
  jobId: string;
  approvedAt?: string;
}

export interface GuidedSlotState<Job extends GuidedJob = GuidedJob> {
  job: Job | null;
  approved: boolean;
  deliverableKept: boolean;
}

export interface GuidedState<Job extends GuidedJob = GuidedJob, Deliverable = unknown> {
  first: GuidedSlotState<Job>;
  second: GuidedSlotState<Job>;
  deliverables: readonly Deliverable[];
  officeSeen: boolean;
}

export const EMPTY_SLOT: GuidedSlotState = { job: null, approved: false, deliverableKept: false };

export const EMPTY_GUIDED: GuidedState = {
  first: EMPTY_SLOT,
  second: EMPTY_SLOT,
  deliverables: [],
  officeSeen: false,
};

export type CompanionSide = "left" | "right";

export interface ShellData {
  company: Company | null;
  design: BusinessDesign | null;
  /** The company's agents in the order the agent service lists them. */
  agents: readonly Agent[];
  guided: GuidedState;
  providerEnabled: boolean;
  keyConfigured: boolean;
  resumableRunId: string | null;
}

export const EMPTY_DATA: ShellData = {
  company: null,
  design: null,
  agents: [],
  guided: EMPTY_GUIDED,
  providerEnabled: false,
  keyConfigured: false,
  resumableRunId: null,
};

export type GuidedSlot = "first" | "second";

const SLOT_VIEWS: Record<GuidedSlot, { request: ViewId; approve: ViewId; save: ViewId }> = {
  first: { request: "requestFirst", approve: "approveFirst", save: "saveDeliverable" },
  second: { request: "requestSecond", approve: "approveSecond", save: "saveSecondDeliverable" },
};

/**
 * Where a slot's job picks up: a new request when there is none (or the last one is finished),
 * the approval while it waits, the keeping step once approved.
 */
export function resumeView(slot: GuidedSlot, state: GuidedSlotState): ViewId {
  const views = SLOT_VIEWS[slot];
  if (!state.job) return views.request;
  if (!state.approved) return views.approve;
  return state.deliverableKept ? views.request : views.save;
}

/**
 * The guided state after a page handed over a slot's job. Its approved flag follows the job; a
 * deliverable kept for an earlier job does not count for a new one.
 */
export function withGuidedJob(guided: GuidedState, slot: GuidedSlot, job: GuidedJob): GuidedState {
  const current = guided[slot];
  return {
    ...guided,
    [slot]: {
      job,
      approved: Boolean(job.approvedAt),
      deliverableKept: current.job?.jobId === job.jobId && current.deliverableKept,
    },
  };
}

/** Run statuses from which a run can still be picked up. */
export const RESUMABLE_RUN_STATUSES: ReadonlySet<string> = new Set([
  "queued",
  "running",
  "interrupted",
  "waiting_approval",
]);

/** The first run, in the listed order, that can still be picked up. */
export function firstResumableRun(runs: readonly { workflowRunId: string; status: string }[]) {
  return runs.find((run) => RESUMABLE_RUN_STATUSES.has(run.status))?.workflowRunId ?? null;
}

/**
 * Faults of the machine under the database, by the words SQLite and the host use for them. A
 * write they stop fails whole, so each text can say that nothing earlier is lost.
 */
const MACHINE_FAULTS: readonly [RegExp, string][] = [
  [
    /database or disk is full/i,
    "ディスクの空きが足りないため保存できませんでした。これまでの内容は残っています。空きを作ってから、もう一度お試しください。",
  ],
  [
    /readonly database|read-only file system/i,
    "データベースのファイルに書き込めないため保存できませんでした。これまでの内容は残っています。ファイルやフォルダーの書き込み許可を確かめてから、アプリを開き直してください。",
  ],
  [
    /database file was moved or removed|disk I\/O error/i,
    "データベースのファイルが見つからないか読み書きできないため、保存できませんでした。ファイルを元の場所に戻してから、アプリを開き直してください。",
  ],
];

/** The text shown for a failure: a machine fault in Japanese, an error's message, a fallback. */
export function errorText(error: unknown): string {
  return ownerFailureText(error, (other) => {
    if (!(other instanceof Error)) return "予期しないエラーです";
    const fault = MACHINE_FAULTS.find(([pattern]) => pattern.test(other.message));
    return fault ? fault[1] : other.message;
  });
}
