/**
 * The current time as UTC ISO-8601 text with milliseconds, e.g. "2025-01-31T09:05:00.000Z".
 * Every time column holds this fixed-width form, so ordering the text orders the times.
 */
export function nowIso(): string {
  return new Date().toISOString();
}
