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
  /** Everything the host (and its wrapper) printed so far, on standard output and error. */
  output(): string;
  /** The XDG configuration home the host was started with. */
  configHome: string;
  /** The host's application configuration directory (holds the database file). */
  appConfigDir: string;
  stop(): Promise<void>;
}

export interface HostOptions {
  /** Where the host sends chat requests, such as a fake OpenAI server's `baseUrl`. */
  openaiBaseUrl?: string;
  /**
   * Gives the host a Secret Service of its own, so the API key it stores is seen by no other
   * host. Needed by every test that sets or deletes the key: test files run in parallel, and a
   * shared keyring would let one file's key reach another's host.
   */
  ownSecretService?: boolean;
}

const servePath =
  process.env.WRENMOOR_SERVE ?? resolve(import.meta.dirname, "../../build/wrenmoor-serve");
const withSecretService = resolve(import.meta.dirname, "../../scripts/with-secret-service.sh");

export async function startHost(options: HostOptions = {}): Promise<TestHost> {
  const configHome = await mkdtemp(join(tmpdir(), "wrenmoor-page-test-"));
  const serveArgs = ["--port", "0"];
  if (options.openaiBaseUrl) serveArgs.push("--openai-base-url", options.openaiBaseUrl);
  const [command, args] = options.ownSecretService
    ? [withSecretService, [servePath, ...serveArgs]]
    : [servePath, serveArgs];
  // A group of its own, so stopping it also ends the bus and keyring a wrapper started.
  const child = spawn(command, args, {
    env: { ...process.env, XDG_CONFIG_HOME: configHome },
    stdio: ["ignore", "pipe", "pipe"],
    detached: true,
  });
  let output = "";
  child.stdout!.on("data", (chunk: Buffer) => (output += chunk.toString()));
  child.stderr!.on("data", (chunk: Buffer) => {
    output += chunk.toString();
    process.stderr.write(chunk);
  });
  try {
    const pageUrl = new URL(await firstLine(child));
    const token = pageUrl.searchParams.get("token") ?? "";
    return {
      invoke: httpInvoke(pageUrl.origin, token),
      output: () => output,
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
  if (child.pid === undefined || child.exitCode !== null || child.signalCode !== null) {
    return Promise.resolve();
  }
  return new Promise((done) => {
    child.once("exit", () => done());
    process.kill(-child.pid!, "SIGTERM");
  });
}

/**
 * Starts one host for the enclosing test file (or describe block) and stops it afterwards. The
 * options may be a function, read when the host starts (after earlier `beforeAll` hooks ran).
 */
export function hostPerFile(options: HostOptions | (() => HostOptions) = {}): () => TestHost {
  let host: TestHost | undefined;
  beforeAll(async () => {
    host = await startHost(typeof options === "function" ? options() : options);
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
