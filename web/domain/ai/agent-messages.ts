import type { ExecutionRequest } from "../engine";
import type { ChatMessage } from "./transport";

function isObject(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

/**
 * The two messages of an agent call. Only the agent's name, instructions and output schema, the
 * run's instruction and the node's mapped input reach the provider; ids and the rest of the run
 * stay in the page.
 */
export function buildAgentMessages(request: ExecutionRequest): [ChatMessage, ChatMessage] {
  const { name, instructions, outputSchema } = request.agentDefinition;
  const system = [
    `You are AI employee "${typeof name === "string" ? name : "agent"}" inside Wrenmoor.`,
    "Follow your instructions. Reply with a single JSON object that matches the output schema.",
    "Do not call tools, browse the web, or invent file/shell access. Text JSON only.",
    typeof instructions === "string" && instructions !== "" ? `Instructions:\n${instructions}` : "",
    `Output JSON Schema:\n${JSON.stringify(isObject(outputSchema) ? outputSchema : { type: "object" })}`,
  ];
  const user = [
    `Workflow instruction: ${request.runContext.instruction}`,
    `Node input JSON:\n${JSON.stringify(request.nodeInput, null, 2)}`,
    "Return only the JSON object for your output (no markdown fences).",
  ];
  return [
    { role: "system", content: system.filter((part) => part !== "").join("\n\n") },
    { role: "user", content: user.join("\n\n") },
  ];
}
