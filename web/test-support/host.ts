// Starts a real wrenmoor-serve on a free port with a fresh configuration directory, so page tests
// that touch the database run against the host itself rather than an imitation of it.
import { spawn, type ChildProcess } from "node:child_process";
import { mkdtemp, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { createInterface } from "node:readline";
import { afterAll, beforeAll } from "vitest";
import { httpInvoke, type Invoke } from "../infra/bridge";

export interface TestHost {
  invoke: Invoke;
  /** The XDG configuration home the host was started with. */
  configHome: string;
  /** The host's application configuration directory (holds the database file). */
  appConfigDir: string;
  stop(): Promise<void>;
}

const servePath =
  process.env.WRENMOOR_SERVE ?? resolve(import.meta.dirname, "../../build/wrenmoor-serve");

export async function startHost(): Promise<TestHost> {
  const configHome = await mkdtemp(join(tmpdir(), "wrenmoor-page-test-"));
  const child = spawn(servePath, ["--port", "0"], {
    env: { ...process.env, XDG_CONFIG_HOME: configHome },
    stdio: ["ignore", "pipe", "inherit"],
  });
  try {
    const pageUrl = new URL(await firstLine(child));
    const token = pageUrl.searchParams.get("token") ?? "";
    return {
      invoke: httpInvoke(pageUrl.origin, token),
      configHome,
      appConfigDir: join(configHome, "local.wrenmoor.companyos"),
      stop: async () => {
        await stopProcess(child);
        await rm(configHome, { recursive: true, force: true });
      },
    };
  } catch (error) {
    await stopProcess(child);
    await rm(configHome, { recursive: true, force: true });
    throw error;
  }
}

function firstLine(child: ChildProcess): Promise<string> {
  return new Promise((resolveLine, reject) => {
    const lines = createInterface({ input: child.stdout! });
    lines.once("line", (line) => {
      lines.close();
      resolveLine(line);
    });
    child.once("error", (error) =>
      reject(new Error(`cannot start ${servePath}: ${error.message}`)),
    );
    child.once("exit", (code) =>
      reject(new Error(`${servePath} exited with ${code} before serving`)),
    );
  });
}

function stopProcess(child: ChildProcess): Promise<void> {
  if (child.exitCode !== null || child.signalCode !== null) return Promise.resolve();
  return new Promise((done) => {
    child.once("exit", () => done());
    child.kill("SIGTERM");
  });
}

/** Starts one host for the enclosing test file (or describe block) and stops it afterwards. */
export function hostPerFile(): () => TestHost {
  let host: TestHost | undefined;
  beforeAll(async () => {
    host = await startHost();
  });
  afterAll(async () => {
    await host?.stop();
  });
  return () => {
    if (!host) throw new Error("the test host is not running");
    return host;
  };
}

/** An invoke that passes every call to the host and remembers the command names, in order. */
export function recordingInvoke(invoke: Invoke): { invoke: Invoke; commands: string[] } {
  const commands: string[] = [];
  return {
    commands,
    invoke: <T>(command: string, args?: Record<string, unknown>) => {
      commands.push(command);
      return invoke<T>(command, args);
    },
  };
}

/** An invoke that answers one command itself and passes every other to the host. */
export function answeringInvoke(invoke: Invoke, command: string, answer: unknown): Invoke {
  return <T>(name: string, args?: Record<string, unknown>) =>
    name === command ? Promise.resolve(answer as T) : invoke<T>(name, args);
}
