// Starts the built wrenmoor-serve with a fresh configuration home for each test.
import { test as base } from "@playwright/test";
import { spawn, type ChildProcess } from "node:child_process";
import { mkdtemp, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { createInterface } from "node:readline";

export interface ServedApp {
  /** The page URL with this launch's token. */
  url: string;
  configHome: string;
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

export const test = base.extend<{ app: ServedApp }>({
  app: async ({}, use) => {
    const configHome = await mkdtemp(join(tmpdir(), "wrenmoor-e2e-"));
    const child = spawn(servePath, ["--port", "0"], {
      env: { ...process.env, XDG_CONFIG_HOME: configHome },
      stdio: ["ignore", "pipe", "inherit"],
    });
    try {
      await use({ url: await firstLine(child), configHome });
    } finally {
      child.kill("SIGTERM");
      await rm(configHome, { recursive: true, force: true });
    }
  },
});

export { expect } from "@playwright/test";
