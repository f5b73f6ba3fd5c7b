// Reading the guided records that older builds kept in the page's storage. Every read tolerates
// missing, unparsable or foreign data (another company's record, a hand-edited value) by
// leaving that record out, so one broken record never keeps the good ones from being read.
import {
  GUIDED_KEYS,
  type BeginnerDeliverable,
  type BeginnerJob,
  type GuidedSlot,
} from "./records";
import type { StoredGuidedRecords } from "./sqlite-guided-repository";

/** The part of the Web Storage interface the reading needs. */
export type PageStorage = Pick<Storage, "getItem">;

type Fields = Record<string, unknown>;

function readJson(storage: PageStorage, key: string): unknown {
  try {
    const text = storage.getItem(key);
    return text === null ? undefined : JSON.parse(text);
  } catch {
    return undefined;
  }
}

function isObject(value: unknown): value is Fields {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

const text = (value: unknown): string => (typeof value === "string" ? value : "");
const optionalText = (value: unknown): string | undefined =>
  typeof value === "string" ? value : undefined;
const nullableText = (value: unknown): string | null | undefined =>
  value === null ? null : optionalText(value);

function belongsTo(record: Fields, idField: string, companyId: string): boolean {
  const id = record[idField];
  return typeof id === "string" && id !== "" && record.companyId === companyId;
}

// Fields of the wrong type read as empty rather than failing; `practice` is false only when
// stored as exactly false.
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

function toDeliverable(record: Fields): BeginnerDeliverable {
  return {
    deliverableId: record.deliverableId as string,
    companyId: record.companyId as string,
    // The database keeps one text per job; a text whose job is not named stands for itself.
    jobId: text(record.jobId) || (record.deliverableId as string),
    title: text(record.title),
    body: text(record.body),
    agentName: text(record.agentName),
    theme: text(record.theme),
    practice: record.practice !== false,
    savedAt: text(record.savedAt),
  };
}

function readJob(storage: PageStorage, slot: GuidedSlot, companyId: string): BeginnerJob | null {
  const record = readJson(storage, GUIDED_KEYS.job(slot, companyId));
  return isObject(record) && belongsTo(record, "jobId", companyId) ? toJob(record) : null;
}

function readDeliverables(storage: PageStorage, companyId: string): BeginnerDeliverable[] {
  const list = readJson(storage, GUIDED_KEYS.deliverables(companyId));
  if (!Array.isArray(list)) return [];
  return list
    .filter(
      (entry): entry is Fields => isObject(entry) && belongsTo(entry, "deliverableId", companyId),
    )
    .map(toDeliverable);
}

function readWorkflowId(storage: PageStorage, companyId: string): string | null {
  try {
    return storage.getItem(GUIDED_KEYS.articleWorkflowId(companyId)) || null;
  } catch {
    return null;
  }
}

/** The company's readable guided records in the page's storage; the keys are left as they are. */
export function readPageStorageRecords(
  storage: PageStorage,
  companyId: string,
): StoredGuidedRecords {
  const jobs: StoredGuidedRecords["jobs"] = [];
  for (const slot of ["first", "second"] as const) {
    const job = readJob(storage, slot, companyId);
    if (job) jobs.push({ slot, job });
  }
  return {
    jobs,
    deliverables: readDeliverables(storage, companyId),
    articleWorkflowId: readWorkflowId(storage, companyId),
  };
}
