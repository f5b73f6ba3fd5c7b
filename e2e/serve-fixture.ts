// Starts the built wrenmoor-serve with a fresh configuration home: once per test through the
// `app` fixture, or by hand with `startServe` where a test wants several launches.
import { test as base } from "@playwright/test";
import { spawn, type ChildProcess } from "node:child_process";
import { mkdtemp } from "node:fs/promises";
import { tmpdir } from "node:os";
import { basename, join, resolve } from "node:path";
import { createInterface } from "node:readline";
import { crashProgram, removeFolder, stopProcessTree } from "../web/test-support/processes.mjs";

export interface ServedApp {
  /** The page URL with this launch's token. */
  url: string;
  configHome: string;
  /** Calls a host command the way the page does. */
  invoke<T = unknown>(command: string, args?: Record<string, unknown>): Promise<T>;
  stop(): Promise<void>;
  /** Ends the host at once, as a crash would, and leaves its configuration home in place. */
  kill(): Promise<void>;
}

const servePath =
  process.env.WRENMOOR_SERVE ?? resolve(import.meta.dirname, "../build/wrenmoor-serve");

function firstLine(child: ChildProcess): Promise<string> {
  return new Promise((resolveLine, reject) => {
    createInterface({ input: child.stdout! }).once("line", resolveLine);
    child.once("error", reject);
    child.once("exit", (code) => reject(new Error(`wrenmoor-serve exited with ${code}`)));
  });
}

export interface ServeOptions {
  /** Where the host sends chat requests, such as a fake OpenAI server's `baseUrl`. */
  openaiBaseUrl?: string;
  /** A Secret Service of its own, so a key stored in one journey reaches no other. */
  ownSecretService?: boolean;
  /** The configuration home of an earlier launch, to start again over its database. */
  configHome?: string;
}

const withSecretService = resolve(import.meta.dirname, "../scripts/with-secret-service.sh");

export async function startServe(options: ServeOptions = {}): Promise<ServedApp> {
  const configHome = options.configHome ?? (await mkdtemp(join(tmpdir(), "wrenmoor-e2e-")));
  const serveArgs = ["--port", "0"];
  if (options.openaiBaseUrl) serveArgs.push("--openai-base-url", options.openaiBaseUrl);
  // The wrapper gives the host a home of its own; the configuration home is set again inside it,
  // so the database stays where a later launch can find it.
  const [command, args] = options.ownSecretService
    ? [withSecretService, ["env", `XDG_CONFIG_HOME=${configHome}`, servePath, ...serveArgs]]
    : [servePath, serveArgs];
  // A group of its own, so stopping it also ends the bus and keyring a wrapper started.
  const child = spawn(command, args, {
    env: { ...process.env, XDG_CONFIG_HOME: configHome },
    stdio: ["ignore", "pipe", "inherit"],
    detached: true,
  });
  const stop = async () => {
    await stopProcessTree(child);
    // A later launch over the same home leaves it to the launch that made it.
    if (!options.configHome) await removeFolder(configHome);
  };
  const kill = () => crashProgram(child, basename(servePath));
  try {
    const url = await firstLine(child);
    const page = new URL(url);
    const invoke = async <T>(command: string, args: Record<string, unknown> = {}) => {
      const response = await fetch(`${page.origin}/ipc/${encodeURIComponent(command)}`, {
        method: "POST",
        headers: {
          "Content-Type": "application/json",
          "X-Wrenmoor-Token": page.searchParams.get("token") ?? "",
        },
        body: JSON.stringify(args),
      });
      const body = await response.json();
      if (!response.ok) throw new Error(`${command}: ${JSON.stringify(body)}`);
      return body as T;
    };
    return { url, configHome, invoke, stop, kill };
  } catch (error) {
    await stop();
    throw error;
  }
}

/** Runs one statement on the app's database, as the host's SQL commands do for the page. */
export async function sql<T = unknown>(
  app: ServedApp,
  command: "sql_execute" | "sql_select",
  query: string,
  values: unknown[] = [],
): Promise<T> {
  const db = await app.invoke<string>("sql_load", { db: "sqlite:wrenmoor_company.db" });
  return app.invoke<T>(command, { db, query, values });
}

/** Founds a company directly in the database, for journeys that start after that step. */
export async function seedCompany(app: ServedApp, name = "青葉商店"): Promise<void> {
  const now = new Date().toISOString();
  await sql(
    app,
    "sql_execute",
    "INSERT INTO companies (company_id, name, owner_display_name, description, created_at, updated_at, schema_version) VALUES ($1, $2, $3, $4, $5, $6, $7)",
    ["cmp_e2e", name, "青葉", null, now, now, 1],
  );
}

export const test = base.extend<{ app: ServedApp }>({
  app: async ({}, use) => {
    const app = await startServe();
    try {
      await use(app);
    } finally {
      await app.stop();
    }
  },
});

export { expect } from "@playwright/test";
