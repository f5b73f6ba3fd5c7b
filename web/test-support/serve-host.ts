// Starts a real wrenmoor-serve on a free port with a fresh configuration directory, so page tests
// that touch the database run against the host itself rather than an imitation of it. Free of
// the test runner, so scripts that run outside it (benchmarks, child processes) can use it too.
import { spawn, type ChildProcess } from "node:child_process";
import { mkdtemp } from "node:fs/promises";
import { tmpdir } from "node:os";
import { basename, join, resolve } from "node:path";
import { createInterface } from "node:readline";
import { httpInvoke, type Invoke } from "../infra/bridge";
import { crashProgram, removeFolder, stopProcessTree } from "./processes.mjs";

export interface TestHost {
  invoke: Invoke;
  /** Everything the host (and its wrapper) printed so far, on standard output and error. */
  output(): string;
  /** The page address with its token, for a process of its own that talks to this host. */
  pageUrl: URL;
  /** The XDG configuration home the host was started with. */
  configHome: string;
  /** The host's application configuration directory (holds the database file). */
  appConfigDir: string;
  stop(): Promise<void>;
  /** Ends the host at once with SIGKILL, as a crash would; the configuration is kept. */
  kill(): Promise<void>;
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
  /**
   * Runs the host where no Secret Service can be reached at all, as on a desktop without a
   * keyring: every key operation fails.
   */
  noSecretService?: boolean;
  /**
   * Reopens the database an earlier host left in this configuration home instead of starting
   * on a fresh one; the directory is the caller's and is kept when the host stops.
   */
  configHome?: string;
}

const servePath =
  process.env.WRENMOOR_SERVE ?? resolve(import.meta.dirname, "../../build/wrenmoor-serve");
const withSecretService = resolve(import.meta.dirname, "../../scripts/with-secret-service.sh");

export async function startHost(options: HostOptions = {}): Promise<TestHost> {
  const configHome = options.configHome ?? (await mkdtemp(join(tmpdir(), "wrenmoor-page-test-")));
  const removeConfig = () => (options.configHome ? Promise.resolve() : removeFolder(configHome));
  const serveArgs = ["--port", "0"];
  if (options.openaiBaseUrl) serveArgs.push("--openai-base-url", options.openaiBaseUrl);
  const [command, args] = options.ownSecretService
    ? // The wrapper points XDG_CONFIG_HOME at its own temporary home; the host keeps ours.
      [withSecretService, ["env", `XDG_CONFIG_HOME=${configHome}`, servePath, ...serveArgs]]
    : [servePath, serveArgs];
  // A group of its own, so stopping it also ends the bus and keyring a wrapper started.
  const child = spawn(command, args, {
    env: hostEnvironment(configHome, options),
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
      pageUrl,
      configHome,
      appConfigDir: join(configHome, "local.wrenmoor.companyos"),
      stop: async () => {
        await stopProcessTree(child);
        await removeConfig();
      },
      kill: () => crashProgram(child, basename(servePath)),
    };
  } catch (error) {
    await stopProcessTree(child);
    await removeConfig();
    throw error;
  }
}

function hostEnvironment(configHome: string, options: HostOptions): NodeJS.ProcessEnv {
  const env: NodeJS.ProcessEnv = { ...process.env, XDG_CONFIG_HOME: configHome };
  if (options.noSecretService) {
    // No bus to find a keyring on, and no display for libsecret to wait on a prompt with.
    env.DBUS_SESSION_BUS_ADDRESS = "unix:path=/nonexistent/wrenmoor-test-bus";
    delete env.DISPLAY;
  }
  return env;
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
