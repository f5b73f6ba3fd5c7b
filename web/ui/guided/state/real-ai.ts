// Real-AI mode of the guided flow: a request starts a run of the company's article workflow
// (writer, owner approval, editor) and the job follows that run, whichever page started it and
// whatever happened to that page since.
import { extractDraftText, extractTitle, rankWorkflowsForRequest } from "./guided-text";
import {
  isJobApproved,
  newJobId,
  withApproval,
  type BeginnerJob,
  type GuidedSlot,
  type GuidedStore,
} from "../../../domain/guided";
import type { ApprovalRequest, NodeRun, TaskEngine, WorkflowRun } from "../../../domain/engine";
import type {
  AgentPinSource,
  Workflow,
  WorkflowService,
  WorkflowVersion,
  WorkflowWithActiveVersion,
} from "../../../domain/workflows";
import { recordedFailureText } from "../../shared/failure-text";

/** What the guided flow needs of the engine, the workflows, the provider settings and its store. */
export interface RealAiServices {
  engine(): Promise<
    Pick<
      TaskEngine,
      | "createWorkOrderAndStartRun"
      | "getPendingApprovals"
      | "getNodeRuns"
      | "getRun"
      | "approve"
      | "resume"
      | "retryNode"
    >
  >;
  workflows(): Promise<
    Pick<WorkflowService, "listWithActiveVersions" | "pinLookup" | "previewVersion">
  >;
  store(): Promise<GuidedStore>;
  isOpenAiReady(): Promise<boolean>;
  /**
   * Prepares the writer, the editor and an active article workflow for the company, and stores
   * the workflow as the company's article workflow in the same batch.
   */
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
export const FETCHING_DRAFT = "（下書き取得中…）";
const ARTICLE_QUERY = "記事 下書き 編集";
const MOVING = new Set(["queued", "running"]);

/**
 * Where the job's run stands, as the guided pages offer it:
 * - `none`: a practice job, or one whose run cannot be found;
 * - `review`: the run waits for the owner's decision on the draft;
 * - `writing`: the run is moving (the writer, or the editor after the approval);
 * - `continue`: the run failed or was interrupted and can be pushed on;
 * - `cancelled`: the run was cancelled or rejected; the slot starts afresh with a new request;
 * - `done`: the job is approved with the run's final text.
 */
export type RunFollowUp =
  | { kind: "none" | "review" | "cancelled" | "done" }
  | { kind: "writing"; approved: boolean }
  | { kind: "continue"; approved: boolean; failure: string | null };

export interface FollowedJob {
  job: BeginnerJob;
  followUp: RunFollowUp;
}

export interface StartedRealAiJob extends FollowedJob {
  runId: string;
  runStatus: string;
}

const failureText = (run: WorkflowRun): string | null => recordedFailureText(run) || null;

const isApprovalNode = (node: NodeRun) => node.nodeType === "human_approval";

/** The owner's note as the engine kept it on the approval node's output. */
function approvalNoteOf(nodes: readonly NodeRun[]): string {
  const comment = nodes.find(isApprovalNode)?.output?.comment;
  return typeof comment === "string" ? comment : "";
}

export class RealAiJobs {
  constructor(
    private readonly services: RealAiServices,
    private readonly polling: ApprovalPolling = APPROVAL_POLLING,
  ) {}

  /** Whether the provider is switched on and holds a key; any failure counts as not ready. */
  async isOpenAiReady(): Promise<boolean> {
    return this.services.isOpenAiReady().catch(() => false);
  }

  /**
   * Starts the article workflow for the slot. The job is stored with its run id as soon as the
   * run exists and before any node runs, so a page that dies meanwhile leaves a job to continue.
   */
  async startRealAiJob(
    companyId: string,
    agentName: string,
    theme: string,
    instruction: string,
    slot: GuidedSlot,
  ): Promise<StartedRealAiJob> {
    // The workflow is looked for beside the readiness check; nothing is written before it passed.
    const ready = this.isOpenAiReady();
    const passReadiness = async () => {
      if (!(await ready)) throw new Error(NOT_READY_TEXT);
    };
    const found = this.findArticleWorkflow(companyId, passReadiness);
    found.catch(() => undefined);
    await passReadiness();
    // A workflow found by ranking is remembered with the job, in the job's batch.
    const { workflowId, toRemember } = await found;
    const topic = theme.trim() || "未設定";
    const jobId = newJobId(slot);
    const store = await this.services.store();
    const recorded: { job?: BeginnerJob } = {};
    const run = await (
      await this.services.engine()
    ).createWorkOrderAndStartRun(
      {
        companyId,
        workflowId,
        instruction: instruction.trim(),
        input: { topic, audience: "初心者・一般読者" },
        // The job id names the run too, so a run whose job was never stored still finds its slot.
        idempotencyKey: jobId,
      },
      async (tx, created) => {
        const remembered = toRemember ? workflowId : undefined;
        recorded.job = await store.recordJob(
          tx,
          slot,
          {
            jobId,
            companyId,
            agentName,
            theme: theme.trim(),
            instruction: instruction.trim(),
            title: `【実AI】${topic}`,
            draft: FETCHING_DRAFT,
            practice: false,
            phase: "working",
            createdAt: created.createdAt,
            workflowRunId: created.workflowRunId,
            approvalRequestId: null,
          },
          remembered,
        );
      },
    );
    const { job } = recorded;
    if (!job)
      throw new Error("実AIの依頼を記録できませんでした。ホームから状態を確認してください。");
    if (run.status === "failed") {
      throw new Error(failureText(run) ?? "実AIの執筆に失敗しました。Run詳細を確認してください。");
    }
    const followed = await this.followRun(job, slot, run);
    return { ...followed, runId: run.workflowRunId, runStatus: run.status };
  }

  /** The run's status, or null when it cannot be found. */
  async runStatus(runId: string): Promise<string | null> {
    return (await (await this.services.engine()).getRun(runId))?.status ?? null;
  }

  /**
   * The draft under review for a run: its pending approval's payload, else the writer's output
   * among the run's node runs.
   */
  private draftOfRun(
    pending: ApprovalRequest | undefined,
    nodes: readonly NodeRun[],
    fallbackTitle: string,
    fallbackDraft: string,
  ): { title: string; draft: string; approvalRequestId: string | null } {
    const source = pending
      ? pending.payload
      : nodes.find(
          (node) => node.nodeType === "agent" && node.status === "completed" && node.output,
        )?.output;
    return {
      title: extractTitle(source) ?? fallbackTitle,
      draft: extractDraftText(source) ?? fallbackDraft,
      approvalRequestId: pending?.approvalRequestId ?? null,
    };
  }

  /**
   * Brings the job up to date with its run: the draft under review and its approval request, the
   * final text once the run completed (which approves the job), and what the owner can do next.
   * A changed job is stored before it is given. A caller that has just read the run passes it.
   */
  async followRun(job: BeginnerJob, slot: GuidedSlot, read?: WorkflowRun): Promise<FollowedJob> {
    const runId = job.workflowRunId;
    if (job.practice || !runId) return { job, followUp: { kind: "none" } };
    if (isJobApproved(job)) return { job, followUp: { kind: "done" } };
    const engine = await this.services.engine();
    // One wave: the pending approval is read even where the run turns out not to need it.
    const [run, nodes, pendings] = await Promise.all([
      read?.workflowRunId === runId ? read : engine.getRun(runId),
      engine.getNodeRuns(runId),
      engine.getPendingApprovals(job.companyId),
    ]);
    if (!run) return { job, followUp: { kind: "none" } };
    const approved = nodes.some((node) => isApprovalNode(node) && node.status === "completed");
    const store = await this.services.store();

    if (run.status === "completed") {
      const note = approvalNoteOf(nodes);
      const finished = withApproval(
        {
          ...job,
          title: extractTitle(run.output) ?? job.title,
          draft: extractDraftText(run.output) ?? job.draft,
        },
        note,
        run.completedAt ?? undefined,
      );
      return { job: await store.writeJob(slot, finished), followUp: { kind: "done" } };
    }
    if (run.status === "cancelled") return { job, followUp: { kind: "cancelled" } };

    let current = job;
    if (!approved) {
      const fetched = this.draftOfRun(
        pendings.find((approval) => approval.workflowRunId === runId),
        nodes,
        job.title,
        job.draft,
      );
      const next: BeginnerJob = {
        ...job,
        title: fetched.title,
        draft: fetched.draft,
        approvalRequestId: fetched.approvalRequestId,
        phase: run.status === "waiting_approval" ? "waiting_review" : job.phase,
      };
      if (JSON.stringify(next) !== JSON.stringify(job)) current = await store.writeJob(slot, next);
    }
    if (run.status === "waiting_approval") return { job: current, followUp: { kind: "review" } };
    if (MOVING.has(run.status)) return { job: current, followUp: { kind: "writing", approved } };
    return {
      job: current,
      followUp: { kind: "continue", approved, failure: failureText(run) },
    };
  }

  /** Follows the run until it stops moving, or until the polls run out. */
  private async followUntilSettled(job: BeginnerJob, slot: GuidedSlot): Promise<FollowedJob> {
    let followed = await this.followRun(job, slot);
    for (
      let poll = 0;
      followed.followUp.kind === "writing" && poll < this.polling.maxPolls;
      poll++
    ) {
      await this.polling.sleep(this.polling.intervalMs);
      followed = await this.followRun(followed.job, slot);
    }
    return followed;
  }

  /**
   * Approves the run's pending request and follows the editor. The run id and request id are
   * checked before anything is approved; the job is approved only with the run's final text.
   */
  async approveRealAiJob(
    job: BeginnerJob,
    approvalRequestId: string | null | undefined,
    note: string,
    slot: GuidedSlot,
  ): Promise<FollowedJob> {
    if (!job.workflowRunId) throw new Error("workflowRunId がありません");
    if (!approvalRequestId) throw new Error("approvalRequestId がありません");
    const engine = await this.services.engine();
    const trimmedNote = note.trim();
    await engine.approve(approvalRequestId, trimmedNote === "" ? undefined : trimmedNote);
    return this.followUntilSettled(job, slot);
  }

  /**
   * Pushes on a run that failed or was interrupted: an interrupted run resumes, a failed one
   * retries its failed step. Then follows it like an approval does.
   */
  async continueRealAiJob(job: BeginnerJob, slot: GuidedSlot): Promise<FollowedJob> {
    const runId = job.workflowRunId;
    if (!runId) throw new Error("workflowRunId がありません");
    const engine = await this.services.engine();
    const run = await engine.getRun(runId);
    if (!run) throw new Error("Run が見つかりません");
    if (run.status === "interrupted") {
      await engine.resume(runId);
    } else if (run.status === "failed") {
      const failed = (await engine.getNodeRuns(runId)).find((node) => node.status === "failed");
      if (!failed) throw new Error("やり直す工程がありません。");
      await engine.retryNode(runId, failed.nodeId);
    }
    return this.followUntilSettled(job, slot);
  }

  /**
   * The company's article workflow: the stored one while it is active and ready to run, else the
   * best-ranked ready article workflow, else a freshly prepared pipeline; a workflow it did not
   * find stored is stored under the company's key.
   */
  async resolveArticleWorkflow(companyId: string): Promise<string> {
    const { workflowId, toRemember } = await this.findArticleWorkflow(companyId);
    if (toRemember)
      await (await this.services.store()).writeArticleWorkflowId(companyId, workflowId);
    return workflowId;
  }

  /**
   * `resolveArticleWorkflow` leaving a ranked workflow for the caller to remember
   * (`toRemember`); a prepared pipeline is remembered in its own batch. The stored id, the
   * company's workflows with their active versions and the agents their pins name are read in
   * one wave; `beforeWrite` runs before anything is prepared.
   */
  private async findArticleWorkflow(
    companyId: string,
    beforeWrite: () => Promise<void> = async () => {},
  ): Promise<{ workflowId: string; toRemember: boolean }> {
    const [store, workflows] = await Promise.all([
      this.services.store(),
      this.services.workflows(),
    ]);
    const storedRead = store.readArticleWorkflowId(companyId);
    const listedRead = workflows.listWithActiveVersions(companyId);
    // A lookup that fails leaves every workflow not ready, as a failed preview did.
    const agents = workflows.pinLookup(companyId).catch(() => null);
    listedRead.catch(() => undefined);
    const storedId = await storedRead;
    const listed = await listedRead;
    const runnable = async ({ workflow, activeVersion }: WorkflowWithActiveVersion) => {
      if (typeof activeVersion !== "object") return false;
      const lookup = await agents;
      return lookup !== null && this.isRunnable(workflow, activeVersion, lookup).catch(() => false);
    };
    const stored = storedId && listed.find((row) => row.workflow.workflowId === storedId);
    if (stored && (await runnable(stored))) return { workflowId: storedId, toRemember: false };

    const ranked = rankWorkflowsForRequest(
      ARTICLE_QUERY,
      listed.map((row) => row.workflow),
    );
    for (const { workflow, score } of ranked) {
      if (score <= 0 || !workflow.name.includes("記事")) continue;
      const row = listed.find(
        (candidate) => candidate.workflow.workflowId === workflow.workflowId,
      )!;
      if (await runnable(row)) return { workflowId: workflow.workflowId, toRemember: true };
    }
    await beforeWrite();
    const { workflowId } = await this.services.ensureArticlePipeline(companyId);
    return { workflowId, toRemember: false };
  }

  /**
   * Whether a run could start now: active, with its active version (as read) whose preview is
   * READY with the pins looked up in `agents`.
   */
  private async isRunnable(
    workflow: Workflow,
    activeVersion: WorkflowVersion | null,
    agents: AgentPinSource,
  ): Promise<boolean> {
    if (workflow.lifecycleStatus !== "active" || !workflow.activeVersionId) return false;
    if (!activeVersion) throw new Error("Version not found");
    const { preview } = await (
      await this.services.workflows()
    ).previewVersion(workflow, activeVersion, agents);
    return preview.overall === "READY";
  }
}
