// The guided store over page-local storage. Every read tolerates missing, unparsable or foreign
// data (another company's record, a hand-edited value, a record from an older build) by treating
// it as absent; writes store whole records and let a storage failure reach the caller.
import {
  DELIVERABLE_ID_PREFIX,
  GUIDED_KEYS,
  JOB_ID_PREFIX,
  isJobApproved,
  type BeginnerDeliverable,
  type BeginnerJob,
  type GuidedSlot,
  type WriterMode,
} from "./records";

function readText(key: string): string | null {
  try {
    return globalThis.localStorage.getItem(key);
  } catch {
    return null;
  }
}

function writeText(key: string, value: string): void {
  globalThis.localStorage.setItem(key, value);
}

function parseJson(text: string | null): unknown {
  if (text === null) return undefined;
  try {
    return JSON.parse(text);
  } catch {
    return undefined;
  }
}

type Fields = Record<string, unknown>;

function isObject(value: unknown): value is Fields {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

const text = (value: unknown): string => (typeof value === "string" ? value : "");
const optionalText = (value: unknown): string | undefined =>
  typeof value === "string" ? value : undefined;
const nullableText = (value: unknown): string | null | undefined =>
  value === null ? null : optionalText(value);

/** A fresh id: the prefix and a random UUID, or the millisecond clock where no UUID source exists. */
export function newGuidedId(prefix: string): string {
  const uuid = globalThis.crypto?.randomUUID?.();
  return `${prefix}${uuid ?? Date.now()}`;
}

export function newJobId(slot: GuidedSlot): string {
  return newGuidedId(JOB_ID_PREFIX[slot]);
}

// Fields of the wrong type read as empty rather than failing, so a page never breaks on a
// hand-edited record; `practice` is false only when stored as exactly false.
function toJob(record: Fields): BeginnerJob {
  const job: BeginnerJob = {
    jobId: record.jobId as string,
    companyId: record.companyId as string,
    agentName: text(record.agentName),
    theme: text(record.theme),
    instruction: text(record.instruction),
    title: text(record.title),
    draft: text(record.draft),
    practice: record.practice !== false,
    phase: record.phase === "waiting_review" ? "waiting_review" : "working",
    createdAt: text(record.createdAt),
  };
  const approvedAt = optionalText(record.approvedAt);
  if (approvedAt !== undefined) job.approvedAt = approvedAt;
  const approvalNote = nullableText(record.approvalNote);
  if (approvalNote !== undefined) job.approvalNote = approvalNote;
  const workflowRunId = optionalText(record.workflowRunId);
  if (workflowRunId) job.workflowRunId = workflowRunId;
  const approvalRequestId = nullableText(record.approvalRequestId);
  if (approvalRequestId !== undefined) job.approvalRequestId = approvalRequestId;
  return job;
}

function belongsTo(record: Fields, idField: string, companyId: string): boolean {
  const id = record[idField];
  return typeof id === "string" && id !== "" && record.companyId === companyId;
}

export function readBeginnerJob(slot: GuidedSlot, companyId: string): BeginnerJob | null {
  const record = parseJson(readText(GUIDED_KEYS.job(slot, companyId)));
  if (!isObject(record) || !belongsTo(record, "jobId", companyId)) return null;
  return toJob(record);
}

export function writeBeginnerJob(slot: GuidedSlot, job: BeginnerJob): void {
  writeText(GUIDED_KEYS.job(slot, job.companyId), JSON.stringify(job));
}

/** Opening an approve page moves a working job to waiting for review; others stay as they are. */
export function markJobWaitingReview(slot: GuidedSlot, companyId: string): BeginnerJob | null {
  const job = readBeginnerJob(slot, companyId);
  if (!job || isJobApproved(job) || job.phase === "waiting_review") return job;
  const waiting: BeginnerJob = { ...job, phase: "waiting_review" };
  writeBeginnerJob(slot, waiting);
  return waiting;
}

/** The owner's approval of a practice job, which needs no run. */
export function approveJobLocally(
  slot: GuidedSlot,
  companyId: string,
  note: string,
): BeginnerJob | null {
  const job = readBeginnerJob(slot, companyId);
  if (!job) return null;
  const approved = withApproval(job, note);
  writeBeginnerJob(slot, approved);
  return approved;
}

/** The job marked approved now, with the trimmed note (null when empty). */
export function withApproval(job: BeginnerJob, note: string): BeginnerJob {
  const trimmed = note.trim();
  return {
    ...job,
    phase: "waiting_review",
    approvedAt: new Date().toISOString(),
    approvalNote: trimmed === "" ? null : trimmed,
  };
}

function toDeliverable(record: Fields): BeginnerDeliverable {
  return {
    deliverableId: record.deliverableId as string,
    companyId: record.companyId as string,
    jobId: text(record.jobId),
    title: text(record.title),
    body: text(record.body),
    agentName: text(record.agentName),
    theme: text(record.theme),
    practice: record.practice !== false,
    savedAt: text(record.savedAt),
  };
}

/** The company's kept deliverables, newest first. */
export function readDeliverables(companyId: string): BeginnerDeliverable[] {
  const list = parseJson(readText(GUIDED_KEYS.deliverables(companyId)));
  if (!Array.isArray(list)) return [];
  return list
    .filter(
      (entry): entry is Fields => isObject(entry) && belongsTo(entry, "deliverableId", companyId),
    )
    .map(toDeliverable);
}

function writeDeliverables(companyId: string, list: readonly BeginnerDeliverable[]): void {
  writeText(GUIDED_KEYS.deliverables(companyId), JSON.stringify(list));
}

/** Keeps the job's draft once: keeping the same job again gives the earlier deliverable. */
export function keepDeliverable(job: BeginnerJob): BeginnerDeliverable {
  const list = readDeliverables(job.companyId);
  const existing = list.find((item) => item.jobId === job.jobId);
  if (existing) return existing;
  const kept: BeginnerDeliverable = {
    deliverableId: newGuidedId(DELIVERABLE_ID_PREFIX),
    companyId: job.companyId,
    jobId: job.jobId,
    title: job.title,
    body: job.draft,
    agentName: job.agentName,
    theme: job.theme,
    practice: job.practice !== false,
    savedAt: new Date().toISOString(),
  };
  writeDeliverables(job.companyId, [kept, ...list]);
  return kept;
}

/** Removes one deliverable and gives the rest. */
export function deleteDeliverable(companyId: string, deliverableId: string): BeginnerDeliverable[] {
  const rest = readDeliverables(companyId).filter((item) => item.deliverableId !== deliverableId);
  writeDeliverables(companyId, rest);
  return rest;
}

/** The installation's writer mode, or null when none (or something else) is stored. */
export function readWriterMode(): WriterMode | null {
  const mode = readText(GUIDED_KEYS.writerMode);
  return mode === "practice" || mode === "real" ? mode : null;
}

export function writeWriterMode(mode: WriterMode): void {
  writeText(GUIDED_KEYS.writerMode, mode);
}

/** The mode a request page opens in: the stored one, else real when the AI is ready. */
export function initialWriterMode(aiReady: boolean): WriterMode {
  return readWriterMode() ?? (aiReady ? "real" : "practice");
}

export function readArticleWorkflowId(companyId: string): string | null {
  const id = readText(GUIDED_KEYS.articleWorkflowId(companyId));
  return id ? id : null;
}

export function writeArticleWorkflowId(companyId: string, workflowId: string): void {
  writeText(GUIDED_KEYS.articleWorkflowId(companyId), workflowId);
}
