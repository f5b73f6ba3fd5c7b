// The seam between the engine and whatever runs an agent (the AI bridge, or a test's script),
// and the attempt limits the engine puts around every call.
import type { AgentDefinition } from "./definitions";
import type { JsonObject } from "./records";

export interface RunContext {
  workflowRunId: string;
  nodeRunId: string;
  attempt: number;
  instruction: string;
}

export interface ExecutionRequest {
  agentDefinition: AgentDefinition;
  agentVersionId: string;
  nodeInput: JsonObject;
  runContext: RunContext;
  timeoutMs: number;
  /** Fires at the time limit or when the run is cancelled. */
  signal: AbortSignal;
  /** Hears of provider usage that came after the attempt was cut off. */
  onLateUsage?: (usage: ReplyUsage) => void;
}

/** What a provider reply used, as the executor that asked for it counts it. */
export interface ReplyUsage {
  providerId: string;
  modelId: string;
  promptTokens: number;
  completionTokens: number;
  totalTokens: number;
}

/** `usage` is present exactly when the provider answered, whether or not the answer was usable. */
export type ExecutionResult = (
  { ok: true; output: unknown } | { ok: false; code: string; message: string }
) & { usage?: ReplyUsage };

export interface AgentExecutor {
  readonly providerId: string;
  /** The time one attempt may take with this executor, when it knows better than the engine. */
  readonly attemptTimeoutMs?: number;
  execute(request: ExecutionRequest): Promise<ExecutionResult>;
}

const cancelledDuring: ExecutionResult = {
  ok: false,
  code: "cancelled",
  message: "Run was cancelled during execution",
};

/**
 * Calls the executor under the time limit and the run's cancellation. Whichever comes first
 * decides; an executor that answers after its attempt was cut off is ignored.
 */
export async function runExecutorWithTimeout(
  executor: AgentExecutor,
  request: Omit<ExecutionRequest, "signal">,
  runSignal: AbortSignal,
): Promise<ExecutionResult> {
  if (runSignal.aborted) {
    return {
      ok: false,
      code: "cancelled",
      message: "Run was cancelled before execution started",
    };
  }
  const attempt = new AbortController();
  const timedOut: ExecutionResult = {
    ok: false,
    code: "execution_timeout",
    message: `Execution timed out after ${request.timeoutMs}ms`,
  };
  let cutOff: ExecutionResult | null = null;
  let onCutOff: (result: ExecutionResult) => void = () => undefined;
  const stopped = new Promise<ExecutionResult>((resolve) => (onCutOff = resolve));
  const cut = (result: ExecutionResult) => {
    if (cutOff) return;
    cutOff = result;
    attempt.abort();
    onCutOff(result);
  };
  const timer = setTimeout(() => cut(timedOut), request.timeoutMs);
  const onRunAbort = () => cut(cancelledDuring);
  runSignal.addEventListener("abort", onRunAbort, { once: true });
  try {
    const executed = executor.execute({ ...request, signal: attempt.signal }).then(
      (result): ExecutionResult => {
        if (cutOff && result.usage) request.onLateUsage?.(result.usage);
        return result;
      },
      (error: unknown): ExecutionResult => {
        if (cutOff) return cutOff;
        if (isAbortError(error)) return runSignal.aborted ? cancelledDuring : timedOut;
        return {
          ok: false,
          code: "executor_error",
          message: error instanceof Error ? error.message : String(error),
        };
      },
    );
    return await Promise.race([executed, stopped]);
  } finally {
    clearTimeout(timer);
    runSignal.removeEventListener("abort", onRunAbort);
  }
}

function isAbortError(error: unknown): boolean {
  return (
    typeof error === "object" &&
    error !== null &&
    (error as { name?: unknown }).name === "AbortError"
  );
}
