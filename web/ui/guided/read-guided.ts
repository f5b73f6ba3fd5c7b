// The guided-flow state the shell's refresh reads: the records in the database, brought up to
// date with the runs they follow, after a once-only take-over of what older builds kept in the
// page's storage.
import { slotOfJobId, type GuidedStore } from "../../domain/guided";
import type { WorkflowRun } from "../../domain/engine";
import type { ServiceRegistry } from "../../infra/composition-root";
import { readOfficeSeen } from "../office/office-preferences";
import type { GuidedReadContext } from "../shell/refresh";
import type { GuidedSlotState, GuidedState } from "../shell/shell-state";
import {
  FETCHING_DRAFT,
  RealAiJobs,
  deliverableForJob,
  isJobApproved,
  type BeginnerDeliverable,
  type BeginnerJob,
  type GuidedSlot,
} from "./state";
import { realAiServicesOf } from "./use-real-ai";

/** The page's storage, or null where the browser refuses it. */
function pageStorage(): Storage | null {
  try {
    return globalThis.localStorage ?? null;
  } catch {
    return null;
  }
}

/**
 * The newest guided run of the slot that the slot's job does not follow and that is newer than
 * that job: a request whose page died before its job was stored. A cancelled one is left alone.
 */
export function orphanRunFor(
  slot: GuidedSlot,
  job: BeginnerJob | null,
  runs: readonly WorkflowRun[],
): WorkflowRun | null {
  const candidates = runs.filter(
    (run) =>
      slotOfJobId(run.idempotencyKey) === slot &&
      run.status !== "cancelled" &&
      run.workflowRunId !== job?.workflowRunId &&
      (!job || run.createdAt > job.createdAt),
  );
  candidates.sort((a, b) => (a.createdAt < b.createdAt ? 1 : -1));
  return candidates[0] ?? null;
}

/** The job a guided run was started for, as the request would have stored it. */
export function jobOfRun(run: WorkflowRun, agentName: string): BeginnerJob {
  const topic = typeof run.input.topic === "string" ? run.input.topic : "";
  return {
    jobId: run.idempotencyKey,
    companyId: run.companyId,
    agentName,
    theme: topic === "未設定" ? "" : topic,
    instruction: run.instruction,
    title: `【実AI】${topic || "未設定"}`,
    draft: FETCHING_DRAFT,
    practice: false,
    phase: "working",
    createdAt: run.createdAt,
    workflowRunId: run.workflowRunId,
    approvalRequestId: null,
  };
}

/** The slot's job as stored, taking up an orphan run, and brought up to date with its run. */
async function settleSlot(
  store: GuidedStore,
  realAi: RealAiJobs,
  slot: GuidedSlot,
  stored: BeginnerJob | null,
  runs: readonly WorkflowRun[],
  agentName: string,
): Promise<BeginnerJob | null> {
  let job = stored;
  const orphan = orphanRunFor(slot, job, runs);
  if (orphan) job = await store.writeJob(slot, jobOfRun(orphan, agentName));
  if (!job) return null;
  // A run that cannot be read leaves the job as stored; the pages say what they can.
  return (await realAi.followRun(job, slot).catch(() => ({ job: job! }))).job;
}

/** Both slots' jobs and the kept texts, read at once. */
const readRecords = (store: GuidedStore, companyId: string) =>
  Promise.all([
    store.readJob("first", companyId),
    store.readJob("second", companyId),
    store.readDeliverables(companyId),
  ]);

export async function readGuidedState(
  services: ServiceRegistry,
  companyId: string,
  context: Promise<GuidedReadContext>,
): Promise<GuidedState<BeginnerJob, BeginnerDeliverable>> {
  const store = await services.getGuidedStore();
  // The records are read beside the take-over check; a take-over made now means reading again.
  const [imported, records] = await Promise.all([
    store.importPageStorage(companyId, pageStorage()),
    readRecords(store, companyId).catch((error: unknown) => error),
  ]);
  const [storedFirst, storedSecond, deliverables] =
    imported || !Array.isArray(records) ? await readRecords(store, companyId) : records;
  const { agentNames, runs } = await context;
  const realAi = new RealAiJobs(realAiServicesOf(services));
  const [first, second] = await Promise.all([
    settleSlot(store, realAi, "first", storedFirst, runs, agentNames[0] ?? ""),
    settleSlot(store, realAi, "second", storedSecond, runs, agentNames[1] ?? ""),
  ]);
  const slot = (job: BeginnerJob | null): GuidedSlotState<BeginnerJob> => ({
    job,
    approved: isJobApproved(job),
    deliverableKept: deliverableForJob(deliverables, job?.jobId) !== null,
  });
  return {
    first: slot(first),
    second: slot(second),
    deliverables,
    officeSeen: readOfficeSeen(companyId),
  };
}
