// The task engine processing a run of N agent nodes with an instant executor, against the same
// database work replayed directly on SQLite (bench/engine_replay.cpp), both measured in this one
// run: milliseconds, round trips to the host and SQL statements per node, the ratio of the two, the growth from N = 10 to
// N = 200, and the same workload with the database in WAL mode as a figure for later decisions.
// Started by scripts/bench.sh after bundling: WRENMOOR_SERVE=… node engine_run.mjs REPLAY
import { spawn } from "node:child_process";
import { copyFile, mkdtemp, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { connectAppDatabase } from "../web/infra/app-database";
import type { Invoke } from "../web/infra/bridge";
import type { AgentExecutor } from "../web/domain/engine";
import { foundCompany } from "../web/test-support/company-fixture";
import {
  activeWorkflow,
  chainDefinition,
  engineWorld,
  hireAgent,
} from "../web/test-support/engine-fixture";
import { startHost, type TestHost } from "../web/test-support/serve-host";

const [replayPath] = process.argv.slice(2);
const GOAL = 1.5;

type Operation =
  | { kind: "select" | "execute"; query: string; values: unknown[] }
  | { kind: "batch"; statements: unknown[] };

/** Passes every command to the current host and, while recording, keeps its database work. */
function recorder() {
  let target: Invoke = () => Promise.reject(new Error("no host"));
  let operations: Operation[] | null = null;
  const invoke: Invoke = <T>(command: string, args: Record<string, unknown> = {}) => {
    if (operations && (command === "sql_select" || command === "sql_execute")) {
      const kind = command === "sql_select" ? "select" : "execute";
      operations.push({ kind, query: String(args.query), values: args.values as unknown[] });
    } else if (operations && command === "app_sql_run_transaction") {
      operations.push({ kind: "batch", statements: args.statements as unknown[] });
    }
    return target<T>(command, args);
  };
  return {
    invoke,
    use: (host: TestHost) => (target = host.invoke),
    start: () => (operations = []),
    stop: () => {
      const recorded = operations ?? [];
      operations = null;
      return recorded;
    },
  };
}

const instant: AgentExecutor = {
  providerId: "bench",
  execute: async () => ({ ok: true, output: { draft: "d" } }),
};

function replay(args: string[]): Promise<string> {
  return new Promise((done, reject) => {
    const child = spawn(replayPath, args, { stdio: ["ignore", "pipe", "inherit"] });
    let out = "";
    child.stdout.on("data", (chunk: Buffer) => (out += chunk.toString()));
    child.once("exit", (code) =>
      code === 0 ? done(out) : reject(new Error(`engine_replay exited with ${code}`)),
    );
  });
}

interface Figures {
  engineMs: number;
  directMs: number;
  statements: number;
  /** Host calls the engine made: each select, single write or batch is one. */
  roundTrips: number;
}

async function measure(nodes: number, wal: boolean): Promise<Figures> {
  const workDir = await mkdtemp(join(tmpdir(), "wrenmoor-engine-bench-"));
  const configHome = join(workDir, "config");
  const record = recorder();
  let host = await startHost({ configHome });
  record.use(host);
  let world = engineWorld(await connectAppDatabase(record.invoke));
  const companyId = await foundCompany(world.companies);
  const agent = await hireAgent(world, companyId, "writer");
  const workflowId = await activeWorkflow(world, companyId, chainDefinition(agent, nodes));
  const warmUp = await activeWorkflow(world, companyId, chainDefinition(agent, 2));
  const request = { companyId, workflowId, instruction: "書いて", input: { topic: "t" } };
  // A short run first, so compiled schemas and the page's code paths are warm.
  await world.engine(instant).createWorkOrderAndStartRun({ ...request, workflowId: warmUp });
  await host.stop();

  const database = join(host.appConfigDir, "wrenmoor_company.db");
  const before = join(workDir, "before.db");
  await copyFile(database, before);
  if (wal) await replay([database, "--wal"]);
  host = await startHost({ configHome });
  record.use(host);
  world = engineWorld(await connectAppDatabase(record.invoke));
  const engine = world.engine(instant);

  record.start();
  const started = performance.now();
  const run = await engine.createWorkOrderAndStartRun(request);
  const engineMs = performance.now() - started;
  const operations = record.stop();
  if (run.status !== "completed") throw new Error(`bench run ended ${run.status}`);
  await host.stop();

  const recorded = join(workDir, "operations.json");
  await writeFile(recorded, JSON.stringify(operations));
  const direct = JSON.parse(await replay([before, recorded, ...(wal ? ["--wal"] : [])])) as {
    ms: number;
    statements: number;
  };
  await rm(workDir, { recursive: true, force: true });
  return {
    engineMs,
    directMs: direct.ms,
    statements: direct.statements,
    roundTrips: operations.length,
  };
}

function report(label: string, nodes: number, figures: Figures): number {
  const perNode = figures.engineMs / nodes;
  console.log(
    `${label} N=${nodes}: engine ${perNode.toFixed(2)} ms/node, direct SQLite ${(figures.directMs / nodes).toFixed(2)} ms/node, ` +
      `${(figures.roundTrips / nodes).toFixed(1)} round trips/node, ${(figures.statements / nodes).toFixed(1)} statements/node; ratio ${(figures.engineMs / figures.directMs).toFixed(2)}x (goal <= ${GOAL}x)`,
  );
  return perNode;
}

const small = report("default journal", 10, await measure(10, false));
const large = report("default journal", 200, await measure(200, false));
console.log(
  `growth N=10 -> N=200: engine ms/node x${(large / small).toFixed(2)} (goal: linear, about 1x)`,
);
report("WAL", 200, await measure(200, true));
