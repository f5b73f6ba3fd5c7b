// Ending what a test started and removing its folders afterwards, for every test runner (plain
// JavaScript, so the window tests run by Node itself share it with the page and journey tests).
// A process is ended together with everything it started, and its folders are removed only once
// all of them have exited: a helper still writing its cache fills a folder while it is removed.
import { readdirSync, readFileSync } from "node:fs";
import { rm } from "node:fs/promises";

const KILL_AFTER_MS = 10_000;
const KILLED_WAIT_MS = 5_000;
const POLL_MS = 50;

const sleep = (ms) => new Promise((done) => setTimeout(done, ms));

/** Every process the kernel lists: pid, parent, process group, state and start time. */
function processTable() {
  const table = [];
  for (const name of readdirSync("/proc")) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = readFileSync(`/proc/${name}/stat`, "utf8");
      const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
      table.push({
        pid: Number(name),
        state: fields[0],
        parent: Number(fields[1]),
        group: Number(fields[2]),
        start: fields[19],
      });
    } catch {
      // The process ended while the table was read.
    }
  }
  return table;
}

/** Whether `pid` names a process that has not exited (a zombie has). */
export function isRunning(pid) {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
    return stat[stat.lastIndexOf(")") + 2] !== "Z";
  } catch {
    return false;
  }
}

/** The processes below `root` (its children, theirs and so on), as pids. */
export function descendants(root) {
  return below(processTable(), [root]).map((entry) => entry.pid);
}

function below(table, roots) {
  const children = new Map();
  for (const entry of table) {
    children.set(entry.parent, [...(children.get(entry.parent) ?? []), entry]);
  }
  const found = [];
  for (const queue = [...roots]; queue.length > 0;) {
    for (const child of children.get(queue.shift()) ?? []) {
      found.push(child);
      queue.push(child.pid);
    }
  }
  return found;
}

/**
 * Ends `child` and everything it started, and resolves once all of them have exited. `child`
 * must lead a process group of its own (spawned with `detached: true`). Counted with it are the
 * members of its group, every process below one counted, and the members of every group one
 * counted leads (a daemon that left its parent stays in the group of a wrapper's session). Each
 * gets `signal`, and SIGKILL when it is still running `killAfterMs` later. A process that
 * outlives even that is reported, not waited for.
 */
export async function stopProcessTree(
  child,
  { signal = "SIGTERM", killAfterMs = KILL_AFTER_MS } = {},
) {
  if (child.pid === undefined) return;
  const exited =
    child.exitCode === null && child.signalCode === null
      ? new Promise((done) => child.once("exit", done))
      : Promise.resolve();
  // Known by pid and start time, so a pid the system hands out again is never taken for one.
  const tracked = new Map();
  const groups = new Set([child.pid]);
  const counted = (entry) => tracked.get(entry.pid) === entry.start;
  const running = () => {
    const table = processTable();
    for (let grew = true; grew;) {
      grew = false;
      const roots = table.filter((entry) => groups.has(entry.group) || counted(entry));
      for (const entry of [
        ...roots,
        ...below(
          table,
          roots.map((root) => root.pid),
        ),
      ]) {
        if (!tracked.has(entry.pid)) {
          tracked.set(entry.pid, entry.start);
          grew = true;
        }
        if (entry.group === entry.pid && !groups.has(entry.group)) {
          groups.add(entry.group);
          grew = true;
        }
      }
    }
    return table.filter((entry) => counted(entry) && entry.state !== "Z");
  };
  const send = (name) => {
    for (const { pid } of running()) {
      try {
        process.kill(pid, name);
      } catch {
        // It has just exited.
      }
    }
  };
  const gone = async (ms) => {
    for (const deadline = Date.now() + ms; running().length > 0; await sleep(POLL_MS)) {
      if (Date.now() > deadline) return false;
    }
    return true;
  };
  send(signal);
  if (!(await gone(killAfterMs))) {
    send("SIGKILL");
    if (!(await gone(KILLED_WAIT_MS))) {
      const left = running().map((entry) => entry.pid);
      console.warn(`warning: processes ${left.join(", ")} did not end; going on without them`);
      return;
    }
  }
  await exited;
}

/**
 * Ends the program called `name` (`child` itself or one below it, such as the program a wrapper
 * runs) at once with SIGKILL, as a crash would; then the rest as stopProcessTree does, so a
 * wrapper still cleans up after it.
 */
export async function crashProgram(child, name) {
  const comm = name.slice(0, 15);
  const target = [child.pid, ...descendants(child.pid)].find((pid) => command(pid) === comm);
  try {
    process.kill(target ?? child.pid, "SIGKILL");
  } catch {
    // It has just exited.
  }
  await stopProcessTree(child);
}

/** The command name of `pid`, which the kernel cuts to 15 characters. */
export function command(pid) {
  try {
    return readFileSync(`/proc/${pid}/comm`, "utf8").trim();
  } catch {
    return "";
  }
}

/**
 * Removes `path` and everything in it. A folder that cannot be removed is reported and left: a
 * clean-up is no part of what a test checks.
 */
export async function removeFolder(path) {
  try {
    await rm(path, { recursive: true, force: true, maxRetries: 5, retryDelay: 100 });
  } catch (error) {
    console.warn(`warning: could not remove ${path}: ${error.message}`);
  }
}
