// The engine's executor seam, as agent nodes call it.
export interface RunContext {
  workflowRunId: string;
  nodeRunId: string;
  attempt: number;
  instruction: string;
}

export interface ExecutionRequest {
  agentDefinition: { name?: unknown; instructions?: unknown; outputSchema?: unknown };
  agentVersionId: string;
  nodeInput: Record<string, unknown>;
  runContext: RunContext;
  timeoutMs: number;
  signal: AbortSignal;
}

export type ExecutionResult =
  { ok: true; output: unknown } | { ok: false; code: string; message: string };

export interface AgentExecutor {
  readonly providerId: string;
  execute(request: ExecutionRequest): Promise<ExecutionResult>;
}
