// Page tests run against a real wrenmoor-serve (see serve-host.ts); these helpers give each test
// file its own host and let a test watch or answer the commands the page sends.
import { afterAll, beforeAll } from "vitest";
import type { Invoke } from "../infra/bridge";
import { startHost, type HostOptions, type TestHost } from "./serve-host";

export { startHost, type HostOptions, type TestHost } from "./serve-host";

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

/**
 * An invoke that groups the commands into the round trips the caller waited for: a call sent
 * while another is still out joins that one's wave.
 */
export function wavingInvoke(invoke: Invoke): { invoke: Invoke; waves: string[][] } {
  const waves: string[][] = [];
  let open = 0;
  return {
    waves,
    invoke: async <T>(command: string, args?: Record<string, unknown>) => {
      if (open === 0) waves.push([]);
      waves[waves.length - 1].push(command);
      open += 1;
      try {
        return await invoke<T>(command, args);
      } finally {
        open -= 1;
      }
    },
  };
}

/** An invoke that answers one command itself and passes every other to the host. */
export function answeringInvoke(invoke: Invoke, command: string, answer: unknown): Invoke {
  return <T>(name: string, args?: Record<string, unknown>) =>
    name === command ? Promise.resolve(answer as T) : invoke<T>(name, args);
}

/**
 * An invoke for a second window on the same database: just before that window sends its next
 * batch, `rival` runs (through the first window), as if the first window had written first.
 */
export function overtakenInvoke(invoke: Invoke, rival: () => Promise<unknown>): Invoke {
  let pending: (() => Promise<unknown>) | null = rival;
  return async <T>(command: string, args?: Record<string, unknown>) => {
    if (command === "app_sql_run_transaction" && pending) {
      const run = pending;
      pending = null;
      await run();
    }
    return invoke<T>(command, args);
  };
}
