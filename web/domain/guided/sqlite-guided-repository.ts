// Rows of the guided tables and back; every write is one guarded batch.
import type { AppSqlClient, Row } from "../shared";
import type { BeginnerDeliverable, BeginnerJob, GuidedSlot } from "./records";

const JOB_COLUMNS =
  "job_id, company_id, slot, agent_name, theme, instruction, title, draft, practice, phase, created_at, approved_at, approval_note, workflow_run_id, approval_request_id";
const DELIVERABLE_COLUMNS =
  "deliverable_id, company_id, job_id, title, body, agent_name, theme, practice, saved_at";

function toJob(row: Row): BeginnerJob {
  const job: BeginnerJob = {
    jobId: row.job_id as string,
    companyId: row.company_id as string,
    agentName: row.agent_name as string,
    theme: row.theme as string,
    instruction: row.instruction as string,
    title: row.title as string,
    draft: row.draft as string,
    practice: row.practice === 1,
    phase: row.phase === "waiting_review" ? "waiting_review" : "working",
    createdAt: row.created_at as string,
  };
  if (typeof row.approved_at === "string") job.approvedAt = row.approved_at;
  if (row.approved_at !== null || row.approval_note !== null) {
    job.approvalNote = (row.approval_note as string | null) ?? null;
  }
  if (typeof row.workflow_run_id === "string") {
    job.workflowRunId = row.workflow_run_id;
    job.approvalRequestId = (row.approval_request_id as string | null) ?? null;
  }
  return job;
}

function jobValues(slot: GuidedSlot, job: BeginnerJob): unknown[] {
  return [
    job.jobId,
    job.companyId,
    slot,
    job.agentName,
    job.theme,
    job.instruction,
    job.title,
    job.draft,
    job.practice ? 1 : 0,
    job.phase,
    job.createdAt,
    job.approvedAt ?? null,
    job.approvalNote ?? null,
    job.workflowRunId ?? null,
    job.approvalRequestId ?? null,
  ];
}

function toDeliverable(row: Row): BeginnerDeliverable {
  return {
    deliverableId: row.deliverable_id as string,
    companyId: row.company_id as string,
    jobId: row.job_id as string,
    title: row.title as string,
    body: row.body as string,
    agentName: row.agent_name as string,
    theme: row.theme as string,
    practice: row.practice === 1,
    savedAt: row.saved_at as string,
  };
}

function deliverableValues(item: BeginnerDeliverable): unknown[] {
  return [
    item.deliverableId,
    item.companyId,
    item.jobId,
    item.title,
    item.body,
    item.agentName,
    item.theme,
    item.practice ? 1 : 0,
    item.savedAt,
  ];
}

const placeholders = (count: number) =>
  Array.from({ length: count }, (_, index) => `$${index + 1}`).join(", ");

/** What older builds kept in the page's storage for one company, already read and checked. */
export interface StoredGuidedRecords {
  jobs: { slot: GuidedSlot; job: BeginnerJob }[];
  deliverables: BeginnerDeliverable[];
  articleWorkflowId: string | null;
}

export class SqliteGuidedRepository {
  constructor(readonly db: AppSqlClient) {}

  async getJob(companyId: string, slot: GuidedSlot): Promise<BeginnerJob | null> {
    const rows = await this.db.select(
      `SELECT ${JOB_COLUMNS} FROM guided_jobs WHERE company_id = $1 AND slot = $2 LIMIT 1`,
      [companyId, slot],
    );
    return rows.length > 0 ? toJob(rows[0]) : null;
  }

  /** The slot's job: a new request replaces the slot's earlier job, the same job is updated. */
  putJob(slot: GuidedSlot, job: BeginnerJob): Promise<unknown> {
    return this.recordJob(this.db, slot, job);
  }

  /**
   * `putJob`'s statement, and with `remembered` the article workflow's, into `tx`: a caller's
   * batch or the database itself.
   */
  async recordJob(
    tx: AppSqlClient,
    slot: GuidedSlot,
    job: BeginnerJob,
    remembered?: { workflowId: string; now: string },
  ): Promise<void> {
    const columns = JOB_COLUMNS.split(", ");
    const updates = columns
      .filter((column) => column !== "company_id" && column !== "slot")
      .map((column) => `${column} = excluded.${column}`)
      .join(", ");
    await tx.executeChecked(
      `INSERT INTO guided_jobs (${JOB_COLUMNS}) VALUES (${placeholders(columns.length)})
       ON CONFLICT (company_id, slot) DO UPDATE SET ${updates}`,
      jobValues(slot, job),
      1,
    );
    if (remembered) {
      await this.recordArticleWorkflowId(tx, job.companyId, remembered.workflowId, remembered.now);
    }
  }

  /** The company's kept texts, newest first. */
  async listDeliverables(companyId: string): Promise<BeginnerDeliverable[]> {
    const rows = await this.db.select(
      `SELECT ${DELIVERABLE_COLUMNS} FROM guided_deliverables WHERE company_id = $1
       ORDER BY saved_at DESC, rowid DESC`,
      [companyId],
    );
    return rows.map(toDeliverable);
  }

  insertDeliverable(item: BeginnerDeliverable): Promise<unknown> {
    return this.db.executeChecked(
      `INSERT INTO guided_deliverables (${DELIVERABLE_COLUMNS}) VALUES (${placeholders(9)})`,
      deliverableValues(item),
      1,
    );
  }

  deleteDeliverable(companyId: string, deliverableId: string): Promise<unknown> {
    return this.db.execute(
      "DELETE FROM guided_deliverables WHERE company_id = $1 AND deliverable_id = $2",
      [companyId, deliverableId],
    );
  }

  async getArticleWorkflowId(companyId: string): Promise<string | null> {
    const rows = await this.db.select(
      "SELECT workflow_id FROM guided_article_workflows WHERE company_id = $1 LIMIT 1",
      [companyId],
    );
    return rows.length > 0 ? (rows[0].workflow_id as string) : null;
  }

  putArticleWorkflowId(companyId: string, workflowId: string, now: string): Promise<unknown> {
    return this.recordArticleWorkflowId(this.db, companyId, workflowId, now);
  }

  /** `putArticleWorkflowId`'s statement, into `tx`: a caller's batch or the database itself. */
  recordArticleWorkflowId(
    tx: AppSqlClient,
    companyId: string,
    workflowId: string,
    now: string,
  ): Promise<unknown> {
    return tx.executeChecked(
      `INSERT INTO guided_article_workflows (company_id, workflow_id, updated_at) VALUES ($1, $2, $3)
       ON CONFLICT (company_id) DO UPDATE SET workflow_id = excluded.workflow_id,
         updated_at = excluded.updated_at`,
      [companyId, workflowId, now],
      1,
    );
  }

  async wasImported(companyId: string): Promise<boolean> {
    const rows = await this.db.select(
      "SELECT 1 AS found FROM guided_storage_imports WHERE company_id = $1 LIMIT 1",
      [companyId],
    );
    return rows.length > 0;
  }

  /**
   * Takes over what the page's storage held, in one batch with the company's import mark: a
   * record the database already has (by id, or a slot already filled) is left as it is, and a
   * second import of the same company fails on the mark and writes nothing.
   */
  importRecords(companyId: string, records: StoredGuidedRecords, now: string): Promise<void> {
    return this.db.runInTransaction(async (tx) => {
      await tx.executeChecked(
        "INSERT INTO guided_storage_imports (company_id, imported_at) VALUES ($1, $2)",
        [companyId, now],
        1,
      );
      for (const { slot, job } of records.jobs) {
        await tx.execute(
          `INSERT INTO guided_jobs (${JOB_COLUMNS}) VALUES (${placeholders(15)}) ON CONFLICT DO NOTHING`,
          jobValues(slot, job),
        );
      }
      for (const item of records.deliverables) {
        await tx.execute(
          `INSERT INTO guided_deliverables (${DELIVERABLE_COLUMNS}) VALUES (${placeholders(9)})
           ON CONFLICT DO NOTHING`,
          deliverableValues(item),
        );
      }
      if (records.articleWorkflowId) {
        await tx.execute(
          `INSERT INTO guided_article_workflows (company_id, workflow_id, updated_at)
           VALUES ($1, $2, $3) ON CONFLICT DO NOTHING`,
          [companyId, records.articleWorkflowId, now],
        );
      }
    });
  }
}
