// Counts the page's bridge calls per owner action: how many there are and in how many waves they
// ran. A wave is a group of calls that were out together; the next wave starts with a call made
// after every call of the last one had answered, so waves are the round trips the owner waits for.
import type { Page, Request } from "@playwright/test";
import { performance } from "node:perf_hooks";

interface Call {
  command: string;
  start: number;
  end: number | null;
}

export interface ActionFigures {
  action: string;
  calls: number;
  waves: number;
  floor: string;
  ms: number;
  commands: string[];
}

export function wavesOf(calls: readonly { start: number; end: number }[]): number {
  let waves = 0;
  let waveEnd = -Infinity;
  for (const call of [...calls].sort((a, b) => a.start - b.start)) {
    if (call.start >= waveEnd) {
      waves += 1;
      waveEnd = call.end;
    } else {
      waveEnd = Math.max(waveEnd, call.end);
    }
  }
  return waves;
}

export class BridgeCensus {
  private readonly calls: Call[] = [];
  private readonly open = new Map<Request, Call>();
  readonly figures: ActionFigures[] = [];

  constructor(page: Page) {
    page.on("request", (request) => {
      const match = /\/ipc\/([A-Za-z0-9_]+)/.exec(request.url());
      if (!match) return;
      const call = { command: match[1], start: performance.now(), end: null };
      this.calls.push(call);
      this.open.set(request, call);
    });
    const finish = (request: Request) => {
      const call = this.open.get(request);
      if (!call) return;
      call.end = performance.now();
      this.open.delete(request);
    };
    page.on("requestfinished", finish);
    page.on("requestfailed", finish);
  }

  /** Runs the action, waits until no call has been out for a while, and records what it made. */
  async measure(action: string, floor: string, run: () => Promise<void>): Promise<ActionFigures> {
    await this.quiet();
    const first = this.calls.length;
    const started = performance.now();
    await run();
    await this.quiet();
    const made = this.calls.slice(first);
    const lastEnd = Math.max(started, ...made.map((call) => call.end ?? started));
    const figures = {
      action,
      calls: made.length,
      waves: wavesOf(made.map((call) => ({ start: call.start, end: call.end ?? call.start }))),
      floor,
      ms: Math.round(lastEnd - started),
      commands: made.map((call) => call.command),
    };
    this.figures.push(figures);
    return figures;
  }

  private async quiet(settleMs = 400, limitMs = 20_000) {
    const deadline = performance.now() + limitMs;
    let calm = performance.now();
    let count = this.calls.length;
    while (performance.now() < deadline) {
      await new Promise((done) => setTimeout(done, 25));
      if (this.open.size > 0 || this.calls.length !== count) {
        count = this.calls.length;
        calm = performance.now();
      } else if (performance.now() - calm >= settleMs) {
        return;
      }
    }
  }
}

export function censusTable(figures: readonly ActionFigures[]): string {
  const width = Math.max(...figures.map((row) => row.action.length));
  return figures
    .map(
      (row) =>
        `${row.action.padEnd(width)}  ${String(row.calls).padStart(3)} calls  ${String(row.waves).padStart(3)} waves  floor ${row.floor.padEnd(14)}  ${String(row.ms).padStart(5)} ms`,
    )
    .join("\n");
}
