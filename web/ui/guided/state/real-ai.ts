// Real-AI mode of the guided flow: a request starts a run of the company's article workflow
// (writer, owner approval, editor) and the job shows the drafts the run produces.
import {
  readArticleWorkflowId,
  writeArticleWorkflowId,
  writeBeginnerJob,
  newJobId,
  withApproval,
} from "./guided-store";
import { extractDraftText, extractTitle, rankWorkflowsForRequest } from "./guided-text";
import type { BeginnerJob, GuidedSlot } from "./records";
import type { TaskEngine, WorkflowRun } from "../../../domain/engine";
import type { Workflow, WorkflowService } from "../../../domain/workflows";

/** What the guided flow needs of the engine, the workflows and the provider settings. */
export interface RealAiServices {
  engine(): Promise<
    Pick<
      TaskEngine,
      "createWorkOrderAndStartRun" | "getPendingApprovals" | "getNodeRuns" | "getRun" | "approve"
    >
  >;
  workflows(): Promise<Pick<WorkflowService, "getDetail" | "listByCompany" | "validateVersion">>;
  isOpenAiReady(): Promise<boolean>;
  /** Prepares the writer, the editor and an active article workflow for the company. */
  ensureArticlePipeline(companyId: string): Promise<{ workflowId: string }>;
}

export interface ApprovalPolling {
  intervalMs: number;
  maxPolls: number;
  sleep(ms: number): Promise<void>;
}

export const APPROVAL_POLLING: ApprovalPolling = {
  intervalMs: 1000,
  maxPolls: 90,
  sleep: (ms) => new Promise((resolve) => setTimeout(resolve, ms)),
};

export const NOT_READY_TEXT =
  "OpenAIが未設定です。「AIをつなぐ」でキー保存と有効化を行ってください。";
const FETCHING_DRAFT = "（下書き取得中…）";
const ARTICLE_QUERY = "記事 下書き 編集";
const FINISHED = new Set(["completed", "failed", "cancelled"]);

export interface StartedRealAiJob {
  job: BeginnerJob;
  runId: string;
  runStatus: string;
}

export interface ApprovedRealAiJob {
  job: BeginnerJob;
  /** The run's status after the last poll; anything but `completed` means the final text is still being written. */
  runStatus: string;
}

const failureText = (run: WorkflowRun, fallback: string) =>
  run.failureMessage || run.failureCode || fallback;

export class RealAiJobs {
  constructor(
    private readonly services: RealAiServices,
    private readonly polling: ApprovalPolling = APPROVAL_POLLING,
  ) {}

  /** Whether the provider is switched on and holds a key; any failure counts as not ready. */
  async isOpenAiReady(): Promise<boolean> {
    return this.services.isOpenAiReady().catch(() => false);
  }

  async startRealAiJob(
    companyId: string,
    agentName: string,
    theme: string,
    instruction: string,
    slot: GuidedSlot,
  ): Promise<StartedRealAiJob> {
    if (!(await this.isOpenAiReady())) throw new Error(NOT_READY_TEXT);
    const workflowId = await this.resolveArticleWorkflow(companyId);
    const topic = theme.trim() || "未設定";
    const run = await (
      await this.services.engine()
    ).createWorkOrderAndStartRun({
      companyId,
      workflowId,
      instruction: instruction.trim(),
      input: { topic, audience: "初心者・一般読者" },
    });
    let title = `【実AI】${topic}`;
    let draft = FETCHING_DRAFT;
    let approvalRequestId: string | null = null;
    if (run.status === "waiting_approval") {
      ({ title, draft, approvalRequestId } = await this.fetchDraftFromRun(
        companyId,
        run.workflowRunId,
        title,
        draft,
      ));
    } else if (run.status === "failed") {
      throw new Error(failureText(run, "実AIの執筆に失敗しました。Run詳細を確認してください。"));
    } else if (run.status === "completed" && run.output) {
      title = extractTitle(run.output) ?? title;
      draft = extractDraftText(run.output) ?? draft;
    }
    const job: BeginnerJob = {
      jobId: newJobId(slot),
      companyId,
      agentName,
      theme: theme.trim(),
      instruction: instruction.trim(),
      title,
      draft,
      practice: false,
      phase: run.status === "waiting_approval" ? "waiting_review" : "working",
      createdAt: new Date().toISOString(),
      workflowRunId: run.workflowRunId,
      approvalRequestId,
    };
    writeBeginnerJob(slot, job);
    return { job, runId: run.workflowRunId, runStatus: run.status };
  }

  /** The draft under review for a run: its pending approval's payload, else the writer's output. */
  async fetchDraftFromRun(
    companyId: string,
    runId: string,
    fallbackTitle: string,
    fallbackDraft: string,
  ): Promise<{ title: string; draft: string; approvalRequestId: string | null }> {
    const engine = await this.services.engine();
    const pending = (await engine.getPendingApprovals(companyId)).find(
      (approval) => approval.workflowRunId === runId,
    );
    const source = pending
      ? pending.payload
      : (await engine.getNodeRuns(runId)).find(
          (node) => node.nodeType === "agent" && node.status === "completed" && node.output,
        )?.output;
    return {
      title: extractTitle(source) ?? fallbackTitle,
      draft: extractDraftText(source) ?? fallbackDraft,
      approvalRequestId: pending?.approvalRequestId ?? null,
    };
  }

  /** Fills in a real-AI job's draft when it was still being fetched; other jobs stay as they are. */
  async refreshRealAiJob(job: BeginnerJob, slot: GuidedSlot): Promise<BeginnerJob> {
    if (!job.workflowRunId || job.practice) return job;
    if (job.draft !== "" && !job.draft.includes("下書き取得中")) return job;
    const fetched = await this.fetchDraftFromRun(
      job.companyId,
      job.workflowRunId,
      job.title,
      job.draft,
    );
    const refreshed: BeginnerJob = {
      ...job,
      title: fetched.title,
      draft: fetched.draft,
      approvalRequestId: fetched.approvalRequestId ?? job.approvalRequestId ?? null,
      phase: "waiting_review",
    };
    writeBeginnerJob(slot, refreshed);
    return refreshed;
  }

  /**
   * Approves the run's pending request and waits for the editor. The run id and request id are
   * checked before anything is approved, and a run that ends cancelled leaves the job unapproved.
   */
  async approveRealAiJob(
    job: BeginnerJob,
    approvalRequestId: string | null | undefined,
    note: string,
    slot: GuidedSlot,
  ): Promise<ApprovedRealAiJob> {
    const runId = job.workflowRunId;
    if (!runId) throw new Error("workflowRunId がありません");
    if (!approvalRequestId) throw new Error("approvalRequestId がありません");
    const engine = await this.services.engine();
    const trimmedNote = note.trim();
    await engine.approve(approvalRequestId, trimmedNote === "" ? undefined : trimmedNote);
    let run = await engine.getRun(runId);
    for (let poll = 0; run && !FINISHED.has(run.status) && poll < this.polling.maxPolls; poll++) {
      await this.polling.sleep(this.polling.intervalMs);
      run = await engine.getRun(runId);
    }
    if (!run) throw new Error("Run が見つかりません");
    if (run.status === "failed") throw new Error(failureText(run, "Editor実行に失敗しました"));
    if (run.status === "cancelled") throw new Error("Run がキャンセルされました");
    let approved = withApproval({ ...job, practice: false }, note);
    if (run.status === "completed" && run.output) {
      approved = {
        ...approved,
        title: extractTitle(run.output) ?? approved.title,
        draft: extractDraftText(run.output) ?? approved.draft,
      };
    }
    writeBeginnerJob(slot, approved);
    return { job: approved, runStatus: run.status };
  }

  /**
   * The company's article workflow: the stored one while it is active and ready to run, else the
   * best-ranked ready article workflow, else a freshly prepared pipeline.
   */
  async resolveArticleWorkflow(companyId: string): Promise<string> {
    const storedId = readArticleWorkflowId(companyId);
    if (storedId) {
      try {
        const detail = await (await this.services.workflows()).getDetail(storedId);
        if (
          detail &&
          detail.workflow.companyId === companyId &&
          (await this.isRunnable(detail.workflow))
        ) {
          return storedId;
        }
      } catch {
        // An unreadable stored workflow is resolved afresh below.
      }
    }
    const ranked = rankWorkflowsForRequest(
      ARTICLE_QUERY,
      await (await this.services.workflows()).listByCompany(companyId),
    );
    for (const { workflow, score } of ranked) {
      if (score <= 0 || !workflow.name.includes("記事")) continue;
      if (!(await this.isRunnable(workflow).catch(() => false))) continue;
      writeArticleWorkflowId(companyId, workflow.workflowId);
      return workflow.workflowId;
    }
    const { workflowId } = await this.services.ensureArticlePipeline(companyId);
    writeArticleWorkflowId(companyId, workflowId);
    return workflowId;
  }

  /** Whether a run could start now: active, with an active version whose preview is READY. */
  private async isRunnable(workflow: Workflow): Promise<boolean> {
    if (workflow.lifecycleStatus !== "active" || !workflow.activeVersionId) return false;
    const { preview } = await (
      await this.services.workflows()
    ).validateVersion(workflow.workflowId, workflow.activeVersionId);
    return preview.overall === "READY";
  }
}
