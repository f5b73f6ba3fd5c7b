import { newEngineId, nowIso } from "../shared";
import type { JsonObject, NewRunEvent, RunEventType } from "./records";

/** An event for the transaction of its transition; the store numbers it when it writes it. */
export function newRunEvent(
  runId: string,
  eventType: RunEventType,
  nodeRunId: string | null = null,
  metadata: JsonObject = {},
): NewRunEvent {
  return {
    eventId: newEngineId("evt"),
    runId,
    eventType,
    nodeRunId,
    createdAt: nowIso(),
    metadata,
  };
}
