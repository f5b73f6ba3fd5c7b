// The one stand-in the engine tests use: an agent executor that answers from a script instead
// of calling the AI, and remembers every call.
import type { AgentExecutor, ExecutionRequest, ExecutionResult } from "../domain/engine";

export type Step = (request: ExecutionRequest) => ExecutionResult | Promise<ExecutionResult>;

export interface TestExecutor extends AgentExecutor {
  readonly calls: ExecutionRequest[];
  /** Replaces the answer for the calls that follow. */
  answer(step: Step): void;
}

export function testExecutor(step: Step = succeed({ draft: "下書き" })): TestExecutor {
  let current = step;
  const calls: ExecutionRequest[] = [];
  return {
    providerId: "test",
    calls,
    answer: (next) => {
      current = next;
    },
    execute: async (request) => {
      calls.push(request);
      return current(request);
    },
  };
}

/** Answers at once with this output, or with the output the function builds. */
export function succeed(output: unknown): Step {
  return (request) => ({
    ok: true,
    output:
      typeof output === "function"
        ? (output as (request: ExecutionRequest) => unknown)(request)
        : output,
  });
}

export function fail(code: string, message: string): Step {
  return () => ({ ok: false, code, message });
}

/** Never answers and ignores its signal: only the engine's own limits end the call. */
export const neverAnswer: Step = () => new Promise<ExecutionResult>(() => undefined);

/** Answers after `ms`, or rejects with an AbortError when its signal fires first. */
export function answerAfter(ms: number, then: Step = succeed({ draft: "遅い" })): Step {
  return (request) =>
    new Promise<ExecutionResult>((resolve, reject) => {
      const timer = setTimeout(() => resolve(then(request)), ms);
      request.signal.addEventListener("abort", () => {
        clearTimeout(timer);
        reject(new DOMException("aborted", "AbortError"));
      });
    });
}

/** Answers in turn from the list, repeating the last step. */
export function inTurn(...steps: Step[]): Step {
  let index = 0;
  return (request) => steps[Math.min(index++, steps.length - 1)](request);
}
