// The guided records' rules over their repository: one current job per slot, one kept text per
// job, and the once-only take-over of what older builds kept in the page's storage.
import { nowIso, storageStep, type AppSqlClient } from "../shared";
import { GuidedStorageError } from "./errors";
import { readPageStorageRecords, type PageStorage } from "./page-storage-records";
import {
  DELIVERABLE_ID_PREFIX,
  JOB_ID_PREFIX,
  isJobApproved,
  type BeginnerDeliverable,
  type BeginnerJob,
  type GuidedSlot,
} from "./records";
import type { SqliteGuidedRepository } from "./sqlite-guided-repository";

const READ_FAILED = "仕事と成果物の記録を読み込めませんでした。画面を再読み込みしてください。";
const WRITE_FAILED = "仕事と成果物の記録を保存できませんでした。もう一度お試しください。";

/** A fresh id: the prefix and a random UUID, or the millisecond clock where no UUID source exists. */
export function newGuidedId(prefix: string): string {
  const uuid = globalThis.crypto?.randomUUID?.();
  return `${prefix}${uuid ?? Date.now()}`;
}

export function newJobId(slot: GuidedSlot): string {
  return newGuidedId(JOB_ID_PREFIX[slot]);
}

/** The slot a job id was made for, or null for an id of neither prefix. */
export function slotOfJobId(jobId: string): GuidedSlot | null {
  if (jobId.startsWith(JOB_ID_PREFIX.second)) return "second";
  if (jobId.startsWith(JOB_ID_PREFIX.first)) return "first";
  return null;
}

/** The job marked approved at `at`, with the trimmed note (null when empty). */
export function withApproval(job: BeginnerJob, note: string, at = nowIso()): BeginnerJob {
  const trimmed = note.trim();
  return {
    ...job,
    phase: "waiting_review",
    approvedAt: at,
    approvalNote: trimmed === "" ? null : trimmed,
  };
}

export class GuidedStore {
  constructor(readonly repo: SqliteGuidedRepository) {}

  readJob(slot: GuidedSlot, companyId: string): Promise<BeginnerJob | null> {
    return storageStep(GuidedStorageError, READ_FAILED, () => this.repo.getJob(companyId, slot));
  }

  /** Stores the slot's job. */
  async writeJob(slot: GuidedSlot, job: BeginnerJob): Promise<BeginnerJob> {
    await storageStep(GuidedStorageError, WRITE_FAILED, () => this.repo.putJob(slot, job));
    return job;
  }

  /**
   * `writeJob`'s statements recorded into a caller's batch: the guided request stores its job in
   * the batch that stores the job's run, so neither exists without the other.
   */
  async recordJob(
    tx: AppSqlClient,
    slot: GuidedSlot,
    job: BeginnerJob,
    articleWorkflowId?: string,
  ): Promise<BeginnerJob> {
    const remembered =
      articleWorkflowId === undefined
        ? undefined
        : { workflowId: articleWorkflowId, now: nowIso() };
    await this.repo.recordJob(tx, slot, job, remembered);
    return job;
  }

  /** Opening an approve page moves a working job to waiting for review; others stay as they are. */
  async markJobWaitingReview(slot: GuidedSlot, companyId: string): Promise<BeginnerJob | null> {
    const job = await this.readJob(slot, companyId);
    if (!job || isJobApproved(job) || job.phase === "waiting_review") return job;
    return this.writeJob(slot, { ...job, phase: "waiting_review" });
  }

  /** The owner's approval of a practice job, which needs no run. */
  async approveJobLocally(
    slot: GuidedSlot,
    companyId: string,
    note: string,
  ): Promise<BeginnerJob | null> {
    const job = await this.readJob(slot, companyId);
    return job ? this.writeJob(slot, withApproval(job, note)) : null;
  }

  /** The company's kept deliverables, newest first. */
  readDeliverables(companyId: string): Promise<BeginnerDeliverable[]> {
    return storageStep(GuidedStorageError, READ_FAILED, () =>
      this.repo.listDeliverables(companyId),
    );
  }

  /** Keeps the job's draft once: keeping the same job again gives the earlier deliverable. */
  async keepDeliverable(job: BeginnerJob): Promise<BeginnerDeliverable> {
    const earlier = async () =>
      (await this.readDeliverables(job.companyId)).find((item) => item.jobId === job.jobId);
    const existing = await earlier();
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
      savedAt: nowIso(),
    };
    try {
      await this.repo.insertDeliverable(kept);
      return kept;
    } catch (cause) {
      // Another page may have kept the same job a moment earlier.
      const winner = await earlier();
      if (winner) return winner;
      throw new GuidedStorageError(WRITE_FAILED, cause);
    }
  }

  /** Removes one deliverable and gives the rest. */
  async deleteDeliverable(
    companyId: string,
    deliverableId: string,
  ): Promise<BeginnerDeliverable[]> {
    await storageStep(GuidedStorageError, WRITE_FAILED, () =>
      this.repo.deleteDeliverable(companyId, deliverableId),
    );
    return this.readDeliverables(companyId);
  }

  readArticleWorkflowId(companyId: string): Promise<string | null> {
    return storageStep(GuidedStorageError, READ_FAILED, () =>
      this.repo.getArticleWorkflowId(companyId),
    );
  }

  writeArticleWorkflowId(companyId: string, workflowId: string): Promise<unknown> {
    return storageStep(GuidedStorageError, WRITE_FAILED, () =>
      this.repo.putArticleWorkflowId(companyId, workflowId, nowIso()),
    );
  }

  /** `writeArticleWorkflowId`'s statement recorded into a caller's batch. */
  recordArticleWorkflowId(tx: AppSqlClient, companyId: string, workflowId: string) {
    return this.repo.recordArticleWorkflowId(tx, companyId, workflowId, nowIso());
  }

  /**
   * Takes over the company's records from the page's storage the first time the company is
   * seen; afterwards the keys are never read again. Gives whether anything was taken over now.
   */
  async importPageStorage(companyId: string, storage: PageStorage | null): Promise<boolean> {
    if (await storageStep(GuidedStorageError, READ_FAILED, () => this.repo.wasImported(companyId)))
      return false;
    const records = storage
      ? readPageStorageRecords(storage, companyId)
      : { jobs: [], deliverables: [], articleWorkflowId: null };
    // Oldest first, so texts saved at the same moment keep their order.
    const ordered = { ...records, deliverables: [...records.deliverables].reverse() };
    try {
      await this.repo.importRecords(companyId, ordered, nowIso());
      return true;
    } catch (cause) {
      // A page that imported at the same moment leaves its mark; then nothing is left to do.
      if (await this.repo.wasImported(companyId).catch(() => false)) return false;
      throw new GuidedStorageError(WRITE_FAILED, cause);
    }
  }
}
