import { spawn } from "node:child_process";
import { existsSync } from "node:fs";
import { mkdtemp, readFile, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { createInterface } from "node:readline";
import { afterEach, describe, expect, it, vi } from "vitest";
import {
  crashProgram,
  descendants,
  isRunning,
  removeFolder,
  stopProcessTree,
} from "./processes.mjs";

// A shell that starts what a window or a wrapped host starts, prints each one's pid, and then
// ignores SIGTERM itself. The last but one is a daemon in a session of its own whose parent has
// exited, as a keyring daemon in a wrapper's session.
const TREE = `
  sleep 60 & echo $!
  setsid sleep 60 & echo $!
  sh -c 'sleep 60 & echo $!'
  setsid sh -c 'sh -c "sleep 60 & echo \\$!"; exec sleep 60' &
  sh -c 'trap "" TERM; echo $$; while :; do sleep 0.05; done' &
  sleep 0.2
  trap '' TERM
  echo ready
  wait
`;

async function startTree() {
  const child = spawn("sh", ["-c", TREE], { stdio: ["ignore", "pipe", "inherit"], detached: true });
  const pids = [child.pid!];
  for await (const line of createInterface({ input: child.stdout! })) {
    if (line === "ready") break;
    pids.push(Number(line));
  }
  return { child, pids };
}

describe("stopProcessTree", () => {
  it("returns only once the process, its group, children that left it and orphans have exited", async () => {
    const { child, pids } = await startTree();
    expect(pids).toHaveLength(6);
    expect(pids.every(isRunning)).toBe(true);

    await stopProcessTree(child, { killAfterMs: 300 });

    expect(pids.filter(isRunning)).toEqual([]);
    expect(child.signalCode).toBe("SIGKILL");
  });

  it("returns at once for a process that has already exited", async () => {
    const child = spawn("true", [], { detached: true });
    await new Promise((done) => child.once("exit", done));
    await stopProcessTree(child);
    expect(child.exitCode).toBe(0);
  });
});

describe("crashProgram", () => {
  it("kills the wrapped program at once and leaves the wrapper to finish", async () => {
    const folder = await mkdtemp(join(tmpdir(), "wrenmoor-crash-"));
    const status = join(folder, "status");
    const wrapper = spawn("sh", ["-c", `trap "" TERM; sleep 60 & wait $!; echo $? > ${status}`], {
      detached: true,
    });
    await vi.waitFor(() => expect(descendants(wrapper.pid!)).toHaveLength(1));

    await crashProgram(wrapper, "sleep");

    expect(await readFile(status, "utf8")).toBe("137\n");
    expect(wrapper.exitCode).toBe(0);
    await removeFolder(folder);
  });
});

describe("removeFolder", () => {
  afterEach(() => vi.restoreAllMocks());

  it("removes a folder with everything in it", async () => {
    const folder = await mkdtemp(join(tmpdir(), "wrenmoor-remove-"));
    await writeFile(join(folder, "file"), "x");
    await removeFolder(folder);
    expect(existsSync(folder)).toBe(false);
  });

  it("reports a path it cannot remove and goes on", async () => {
    const folder = await mkdtemp(join(tmpdir(), "wrenmoor-remove-"));
    const file = join(folder, "file");
    await writeFile(file, "x");
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});

    await expect(removeFolder(join(file, "below"))).resolves.toBeUndefined();

    expect(warn).toHaveBeenCalledWith(
      expect.stringMatching(/^warning: could not remove .*below: /),
    );
    await removeFolder(folder);
  });
});
