import type { ChildProcess } from "node:child_process";

export function isRunning(pid: number): boolean;

export function descendants(root: number): number[];

export function stopProcessTree(
  child: ChildProcess,
  options?: { signal?: NodeJS.Signals; killAfterMs?: number },
): Promise<void>;

export function crashProgram(child: ChildProcess, name: string): Promise<void>;

export function command(pid: number): string;

export function removeFolder(path: string): Promise<void>;
