/**
 * A guarded write touched another number of rows than expected: another step moved the row
 * first. Not a TaskEngineError, since it says nothing to the owner; callers decide what it means.
 */
export class RowsAffectedMismatchError extends Error {
  override readonly name = "RowsAffectedMismatchError";
  readonly code = "ROWS_AFFECTED_MISMATCH";

  constructor(
    readonly expected: number,
    readonly actual: number,
    message = `rows_affected mismatch: expected ${expected}, got ${actual}`,
  ) {
    super(message);
  }
}

/** The host rejects a failed guard with plain text; both that and the error class count. */
export function isLostRace(error: unknown): boolean {
  if (error instanceof RowsAffectedMismatchError) return true;
  const text = error instanceof Error ? error.message : typeof error === "string" ? error : "";
  return text.toLowerCase().includes("rows_affected mismatch");
}

/** Runs a guarded step whose lost race means "someone else moved first": true when it wrote. */
export async function unlessLostRace(step: () => Promise<unknown>): Promise<boolean> {
  try {
    await step();
    return true;
  } catch (error) {
    if (isLostRace(error)) return false;
    throw error;
  }
}
