// A guarded batch of 100 INSERTs as the page sends it, through the desktop window's bridge
// (`wrenmoor --automation` in WebKit) and through wrenmoor-serve (in Debian's Chromium). Each
// batch is timed inside the page, from the call to the parsed answer, so the bridge's encoding and
// decoding on both ends are inside the timed loop. Rounds run the two sides in random order; the
// report gives the median wall time per batch and the host process's CPU time per batch.
// Usage (under an X server and a Secret Service, as scripts/bench.sh runs it):
//   node bench/window_batch_bench.mjs BUILD_DIR
import { spawn } from "node:child_process";
import { mkdtempSync, readFileSync, readdirSync } from "node:fs";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { createInterface } from "node:readline";

import { appEnvironment, startDriver, waitFor } from "../tests/window/webdriver.mjs";
import { removeFolder, stopProcessTree } from "../web/test-support/processes.mjs";

const ROUNDS = 12;
const BATCHES_PER_ROUND = 20;
const GOAL = 1.3;
const repo = resolve(import.meta.dirname, "..");
const build = resolve(process.argv[2] ?? join(repo, "build"));
const { chromium } = createRequire(join(repo, "e2e", "package.json"))("@playwright/test");

// Runs in the page: `count` batches one after another through `invoke`, answering the milliseconds
// they took together (one reading for all, as WebKit's clock is coarse). `arguments[0]` says which
// transport the page has.
const PAGE_SCRIPT = `
  const [transport, count] = arguments;
  const done = arguments[arguments.length - 1];
  const invoke = transport === "window"
    ? async (command, args) => {
        const text = await window.webkit.messageHandlers.wrenmoor.postMessage(JSON.stringify({ command, args }));
        const answer = JSON.parse(text);
        if (!answer.ok) throw answer.error;
        return answer.value;
      }
    : async (command, args) => {
        const response = await fetch("/ipc/" + command, {
          method: "POST", credentials: "same-origin",
          headers: { "Content-Type": "application/json" }, body: JSON.stringify(args),
        });
        const body = JSON.parse(await response.text());
        if (!response.ok) throw body.error;
        return body;
      };
  (async () => {
    await invoke("app_sql_init", {});
    await invoke("sql_execute", { db: "sqlite:wrenmoor_company.db", values: [], query:
      "CREATE TABLE IF NOT EXISTS bench_events (id INTEGER PRIMARY KEY, run_id TEXT NOT NULL, sequence INTEGER NOT NULL, payload TEXT NOT NULL)" });
    const statements = Array.from({ length: 100 }, (_, i) => ({
      query: "INSERT INTO bench_events (run_id, sequence, payload) VALUES ($1, $2, $3)",
      values: ["run_1", i, JSON.stringify({ node: "writer", status: "completed" })],
      expectedRowsAffected: 1,
    }));
    const start = performance.now();
    for (let n = 0; n < count; n++) await invoke("app_sql_run_transaction", { statements });
    return performance.now() - start;
  })().then(done, (error) => done({ error: String(error) }));`;

/** User plus system CPU time of a process, in milliseconds. */
function cpuMs(pid) {
  const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
  const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
  return ((Number(fields[11]) + Number(fields[12])) * 1000) / 100;
}

function descendantNamed(root, name) {
  for (const entry of readdirSync("/proc").filter((n) => /^\d+$/.test(n))) {
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, "utf8");
      const parent = Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]);
      if (parent === root && readFileSync(`/proc/${entry}/comm`, "utf8").trim() === name) {
        return Number(entry);
      }
    } catch {
      // The process ended while the table was read.
    }
  }
  return undefined;
}

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
};

async function startServe(env) {
  const serve = spawn(join(build, "wrenmoor-serve"), ["--port", "0"], {
    env,
    stdio: ["ignore", "pipe", "inherit"],
    detached: true,
  });
  const [url] = await createInterface({ input: serve.stdout })
    [Symbol.asyncIterator]()
    .next()
    .then(({ value }) => [value]);
  return { serve, url };
}

async function main() {
  const home = mkdtempSync(join(tmpdir(), "wrenmoor-bench-"));
  const env = (name) => appEnvironment(join(home, name));
  const { serve, url } = await startServe(env("serve"));
  const browser = await chromium.launch({
    executablePath: "/usr/bin/chromium",
    args: ["--no-sandbox", "--disable-gpu", "--no-first-run", "--disable-background-networking"],
  });
  const driver = await startDriver(env("window"));
  let session;
  try {
    // The measuring script is handed over as text; the page's own policy forbids that.
    const page = await browser.newPage({ bypassCSP: true });
    await page.goto(url);
    session = await driver.newSession(join(build, "wrenmoor"));
    await session.command("POST", "/timeouts", { script: 120_000 });
    const windowPid = await waitFor(() => descendantNamed(driver.pid, "wrenmoor"), 15_000, "app");

    const sides = {
      window: {
        pid: windowPid,
        run: (count) => session.executeAsync(PAGE_SCRIPT, "window", count),
      },
      serve: {
        pid: serve.pid,
        run: (count) =>
          page.evaluate(
            ([script, count]) => new Promise((done) => new Function(script)("serve", count, done)),
            [PAGE_SCRIPT, count],
          ),
      },
    };
    for (const side of Object.values(sides)) {
      side.times = [];
      side.cpu = [];
      const warmUp = await side.run(BATCHES_PER_ROUND);
      if (typeof warmUp !== "number") throw new Error(JSON.stringify(warmUp));
    }
    for (let round = 0; round < ROUNDS; round++) {
      const order = Math.random() < 0.5 ? ["window", "serve"] : ["serve", "window"];
      for (const name of order) {
        const side = sides[name];
        const before = cpuMs(side.pid);
        const elapsed = await side.run(BATCHES_PER_ROUND);
        if (typeof elapsed !== "number") throw new Error(`${name}: ${JSON.stringify(elapsed)}`);
        side.cpu.push((cpuMs(side.pid) - before) / BATCHES_PER_ROUND);
        side.times.push(elapsed / BATCHES_PER_ROUND);
      }
    }

    const row = (name) => {
      const side = sides[name];
      return { name, wall: median(side.times), cpu: median(side.cpu) };
    };
    const [window, served] = [row("window"), row("serve")];
    console.log(`100-INSERT batch, ${ROUNDS} interleaved rounds of ${BATCHES_PER_ROUND} batches`);
    for (const { name, wall, cpu } of [window, served]) {
      console.log(
        `${name.padEnd(8)} wall ${wall.toFixed(2)} ms/batch   host cpu ${cpu.toFixed(2)} ms/batch`,
      );
    }
    console.log(
      `ratio window / serve: wall ${(window.wall / served.wall).toFixed(2)}x, ` +
        `host cpu ${(window.cpu / served.cpu).toFixed(2)}x (goal <= ${GOAL}x)`,
    );
  } finally {
    await session?.close().catch(() => {});
    await driver.stop();
    await browser.close();
    await stopProcessTree(serve);
    await removeFolder(home);
  }
}

await main();
