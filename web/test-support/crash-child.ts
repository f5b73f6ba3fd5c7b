// The engine as a page would run it, in a process of its own that the crash test kills at any
// moment: it recovers what an earlier process left, resumes it, starts new runs, decides
// approvals and now and then cancels a run. Every executor call is logged before it answers,
// so the test can tell which attempts reached the agent.
// Arguments: page URL of the host, calls log path, JSON configuration.
import { appendFileSync } from "node:fs";
import { connectAppDatabase } from "../infra/app-database";
import { httpInvoke } from "../infra/bridge";
import type { AgentExecutor, TaskEngine, WorkflowRun } from "../domain/engine";
import { engineWorld, isRetryableNode } from "./engine-fixture";

interface ChildConfig {
  companyId: string;
  workflowIds: string[];
  maxRuns: number;
  /** Start nothing new; finish every run, then exit. */
  settle: boolean;
}

const [pageUrlText, callsLog, configText] = process.argv.slice(2);
const pageUrl = new URL(pageUrlText);
const config = JSON.parse(configText) as ChildConfig;
const random = (below: number) => Math.floor(Math.random() * below);
const pause = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

const executor: AgentExecutor = {
  providerId: "crash-test",
  async execute({ runContext, nodeInput }) {
    appendFileSync(
      callsLog,
      `${JSON.stringify({ nodeRunId: runContext.nodeRunId, attempt: runContext.attempt })}\n`,
    );
    await pause(5 + random(40));
    return { ok: true, output: { draft: `${String(nodeInput.draft ?? nodeInput.topic)}+` } };
  },
};

async function retryableSteps(engine: TaskEngine, runs: WorkflowRun[]) {
  const steps: { runId: string; nodeId: string }[] = [];
  for (const run of runs.filter((candidate) => candidate.status === "failed")) {
    for (const node of await engine.getNodeRuns(run.workflowRunId)) {
      if (isRetryableNode(node)) steps.push({ runId: run.workflowRunId, nodeId: node.nodeId });
    }
  }
  return steps;
}

async function round(engine: TaskEngine): Promise<boolean> {
  // Both reads come first: a job that fails before Promise.allSettled holds it would go unheard.
  const runs = await engine.listRuns(config.companyId);
  const approvals = await engine.getPendingApprovals(config.companyId);
  const open = runs.filter((run) => !["completed", "failed", "cancelled"].includes(run.status));
  // Settling, the owner also retries every failed run's failed steps.
  const retries = config.settle ? await retryableSteps(engine, runs) : [];
  if (config.settle && open.length === 0 && retries.length === 0) return false;
  const jobs: Promise<unknown>[] = retries.map(({ runId, nodeId }) =>
    engine.retryNode(runId, nodeId),
  );
  for (const run of open) {
    if (run.status === "interrupted") jobs.push(engine.resume(run.workflowRunId));
    else if (run.status === "running" || run.status === "queued") {
      jobs.push(engine.continueProcessing(run.workflowRunId));
    }
  }
  for (const approval of approvals) {
    const reject = !config.settle && random(8) === 0;
    jobs.push(
      reject
        ? engine.reject(approval.approvalRequestId, "やり直し")
        : engine.approve(approval.approvalRequestId),
    );
  }
  if (!config.settle) {
    const busy = open.filter((run) => run.status === "running" || run.status === "queued");
    if (runs.length < config.maxRuns && busy.length < 4) {
      for (let index = 0; index < 2; index += 1) {
        jobs.push(
          engine.createWorkOrderAndStartRun({
            companyId: config.companyId,
            workflowId: config.workflowIds[random(config.workflowIds.length)],
            instruction: "記事を書いて",
            input: { topic: `t${runs.length + index}` },
          }),
        );
      }
    }
    if (open.length > 0 && random(10) === 0) {
      jobs.push(engine.cancel(open[random(open.length)].workflowRunId));
    }
  }
  // Lost races and refusals of decisions already taken are expected between these jobs.
  await Promise.allSettled(jobs);
  await pause(5);
  return true;
}

const world = engineWorld(
  await connectAppDatabase(httpInvoke(pageUrl.origin, pageUrl.searchParams.get("token") ?? "")),
);
const engine = world.engine(executor);
await engine.recoverInterruptedOnStartup();
process.stdout.write("ready\n");
while (await round(engine));
process.exit(0);
