// Crash consistency: the engine runs in a child process against a real host, and the test kills
// it with SIGKILL at random moments (in some rounds the host too), restarts, recovers and checks
// that the database still holds a consistent picture of every run. WRENMOOR_CRASH_KILLS sets
// the number of kills (the soak run uses 1000).
import { spawn, type ChildProcess } from "node:child_process";
import { mkdtemp, readFile, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { createInterface } from "node:readline";
import { afterAll, beforeAll, expect, it } from "vitest";
import { connectAppDatabase } from "../../infra/app-database";
import {
  activeWorkflow,
  articleDefinition,
  chainDefinition,
  engineWorld,
  hireAgent,
  isRetryableNode,
  type EngineWorld,
} from "../../test-support/engine-fixture";
import { foundCompany } from "../../test-support/company-fixture";
import { startHost, type TestHost } from "../../test-support/host";
import { removeFolder } from "../../test-support/processes.mjs";
import { testExecutor } from "../../test-support/test-executor";

const KILLS = Number(process.env.WRENMOOR_CRASH_KILLS ?? 20);
const webRoot = resolve(import.meta.dirname, "../..");

let workDir: string;
let childScript: string;
let callsLog: string;
let host: TestHost;
let config: { companyId: string; workflowIds: string[]; maxRuns: number };

beforeAll(async () => {
  workDir = await mkdtemp(join(tmpdir(), "wrenmoor-crash-"));
  childScript = join(workDir, "crash-child.mjs");
  callsLog = join(workDir, "calls.log");
  await writeFile(callsLog, "");
  await bundle(join(webRoot, "test-support/crash-child.ts"), childScript);
  host = await startHost({ configHome: join(workDir, "config") });
  const world = engineWorld(await connectAppDatabase(host.invoke));
  const companyId = await foundCompany(world.companies);
  const writer = await hireAgent(world, companyId, "writer");
  const editor = await hireAgent(world, companyId, "editor");
  config = {
    companyId,
    workflowIds: [
      await activeWorkflow(world, companyId, chainDefinition(writer, 3)),
      await activeWorkflow(world, companyId, articleDefinition(writer, editor)),
    ],
    // Enough that every kill finds runs in flight.
    maxRuns: 30 + KILLS * 4,
  };
}, 60_000);

afterAll(async () => {
  await host?.stop();
  if (workDir) await removeFolder(workDir);
});

function bundle(entry: string, out: string): Promise<void> {
  return new Promise((done, reject) => {
    const rolldown = spawn(
      join(webRoot, "node_modules/.bin/rolldown"),
      [entry, "--platform", "node", "--format", "esm", "--file", out],
      { cwd: webRoot, stdio: ["ignore", "ignore", "inherit"] },
    );
    rolldown.once("exit", (code) =>
      code === 0 ? done() : reject(new Error(`bundling ${entry} failed with ${code}`)),
    );
  });
}

function startChild(settle: boolean): { child: ChildProcess; ready: Promise<void> } {
  const child = spawn(
    process.execPath,
    [childScript, host.pageUrl.href, callsLog, JSON.stringify({ ...config, settle })],
    { stdio: ["ignore", "pipe", "inherit"] },
  );
  const ready = new Promise<void>((done, reject) => {
    createInterface({ input: child.stdout! }).once("line", () => done());
    child.once("exit", (code) => reject(new Error(`child exited with ${code} before ready`)));
  });
  return { child, ready };
}

function killed(child: ChildProcess): Promise<void> {
  if (child.exitCode !== null || child.signalCode !== null) return Promise.resolve();
  return new Promise((done) => {
    child.once("exit", () => done());
    child.kill("SIGKILL");
  });
}

const pause = (ms: number) => new Promise((done) => setTimeout(done, ms));

interface Findings {
  /** What breaks the database's consistency. */
  broken: string[];
  /** Runs the owner could not move on with the page's own actions. */
  stranded: string[];
}

/** Everything that must hold after a crash and a startup recovery; returns what does not. */
async function inspect(world: EngineWorld, settled: boolean): Promise<Findings> {
  const found: string[] = [];
  const stranded: string[] = [];
  const [integrity] = await world.db.select<{ integrity_check: string }>("PRAGMA integrity_check");
  if (integrity?.integrity_check !== "ok")
    found.push(`integrity_check: ${integrity?.integrity_check}`);

  const allowed = settled
    ? ["completed", "failed", "cancelled"]
    : ["completed", "failed", "cancelled", "waiting_approval", "interrupted"];
  const runs = await world.store.listRuns(config.companyId);
  const calls = (await readFile(callsLog, "utf8"))
    .split("\n")
    .filter(Boolean)
    .map((line) => JSON.parse(line) as { nodeRunId: string; attempt: number });
  const callKeys = calls.map((call) => `${call.nodeRunId}#${call.attempt}`);
  if (new Set(callKeys).size !== callKeys.length)
    found.push("an attempt number reached the agent twice");

  // Whole tables at once: the check runs after every kill and must stay quick as runs pile up.
  const events = await world.db.select<{
    workflow_run_id: string;
    sequence: number;
    event_type: string;
    node_run_id: string | null;
  }>(
    "SELECT workflow_run_id, sequence, event_type, node_run_id FROM run_events ORDER BY workflow_run_id, sequence",
  );
  const nodeRuns = await world.db.select<{
    node_run_id: string;
    workflow_run_id: string;
    node_type: string;
    status: string;
    attempt_count: number;
  }>("SELECT node_run_id, workflow_run_id, node_type, status, attempt_count FROM node_runs");
  const attempts = await world.db.select<{
    node_run_id: string;
    attempt_number: number;
    status: string;
  }>(
    "SELECT node_run_id, attempt_number, status FROM node_run_attempts ORDER BY node_run_id, attempt_number",
  );
  const group = <T, K>(rows: T[], key: (row: T) => K) => {
    const groups = new Map<K, T[]>();
    for (const row of rows) groups.set(key(row), [...(groups.get(key(row)) ?? []), row]);
    return groups;
  };
  const eventsByRun = group(events, (event) => event.workflow_run_id);
  const nodesByRun = group(nodeRuns, (node) => node.workflow_run_id);
  const attemptsByNode = group(attempts, (attempt) => attempt.node_run_id);
  const callsByNode = group(calls, (call) => call.nodeRunId);
  const completions = group(
    events.filter((event) => event.event_type === "NODE_COMPLETED"),
    (event) => event.node_run_id,
  );

  for (const run of runs) {
    const id = run.workflowRunId;
    if (!allowed.includes(run.status)) found.push(`${id} left ${run.status}`);
    const sequences = (eventsByRun.get(id) ?? []).map((event) => event.sequence);
    if (sequences.some((sequence, index) => sequence !== index + 1)) {
      found.push(`${id} events numbered ${sequences.join(",")}`);
    }
    for (const node of nodesByRun.get(id) ?? []) {
      const nodeId = node.node_run_id;
      const tried = attemptsByNode.get(nodeId) ?? [];
      if (node.status === "running") found.push(`${nodeId} running in a ${run.status} run`);
      if (tried.some((attempt) => attempt.status === "running")) {
        found.push(`${nodeId} has a running attempt in a ${run.status} run`);
      }
      if (tried.length !== node.attempt_count) {
        found.push(`${nodeId} has ${tried.length} attempts, count ${node.attempt_count}`);
      }
      if ((callsByNode.get(nodeId) ?? []).some((call) => call.attempt > node.attempt_count)) {
        found.push(`${nodeId} called beyond its attempts`);
      }
      if (node.node_type === "agent" && node.status === "completed") {
        const completed = tried.filter((attempt) => attempt.status === "completed");
        if (completed.length !== 1 || completed[0].attempt_number !== node.attempt_count) {
          found.push(`${nodeId} re-ran after completing`);
        }
      }
      if ((completions.get(nodeId) ?? []).length > 1) found.push(`${nodeId} completed twice`);
    }
    // "再開" takes an interrupted run on; a failed run goes on by retrying a failed step, and
    // one whose failed steps have used up their attempts has truly ended.
    if (run.status === "failed") {
      const steps = (nodesByRun.get(id) ?? []).map((node) => ({
        status: node.status,
        attemptCount: node.attempt_count,
      }));
      if (!steps.some((step) => step.status === "failed" || step.status === "interrupted")) {
        stranded.push(`${id} failed with no step to retry`);
      } else if (settled && steps.some(isRetryableNode)) {
        stranded.push(`${id} still has a step to retry after settling`);
      }
    }
  }
  return { broken: found, stranded };
}

/** The host restarted on the same files if it is gone, and a fresh connection to it. */
async function reopen(): Promise<EngineWorld> {
  return engineWorld(await connectAppDatabase(host.invoke));
}

it(
  `keeps every run consistent across ${KILLS} kills of the engine (and sometimes the host)`,
  async () => {
    const broken: string[][] = [];
    let interrupted = 0;
    let intact = 0;
    let resumable = 0;
    for (let kill = 0; kill < KILLS; kill += 1) {
      const { child, ready } = startChild(false);
      await ready;
      await pause(100 + Math.random() * 1400);
      const mode = kill % 4;
      if (mode === 1) await host.kill();
      await killed(child);
      if (mode === 2) await host.kill();
      if (mode === 1 || mode === 2) {
        host = await startHost({ configHome: host.configHome });
      }
      const world = await reopen();
      interrupted += (await world.engine(testExecutor()).recoverInterruptedOnStartup()).runIds
        .length;
      const found = await inspect(world, false);
      if (found.broken.length === 0) intact += 1;
      if (found.stranded.length === 0) resumable += 1;
      const faults = [...found.broken, ...found.stranded];
      if (faults.length > 0) broken.push([`kill ${kill + 1}`, ...faults]);
    }

    const { child } = startChild(true);
    const exited = new Promise<number | null>((done) => child.once("exit", done));
    const code = await Promise.race([exited, pause(90_000).then(() => "timeout" as const)]);
    if (code === "timeout") await killed(child);
    const final = await inspect(await reopen(), true);
    const finalFaults = [...final.broken, ...final.stranded];
    if (code !== 0 || finalFaults.length > 0) {
      broken.push([`settling ended ${String(code)}`, ...finalFaults]);
    }

    console.info(`${KILLS} kills, ${intact} intact, ${resumable} resumable`);
    console.info(`(${interrupted} runs caught mid-processing)`);
    expect(broken).toEqual([]);
  },
  KILLS * 6_000 + 120_000,
);
