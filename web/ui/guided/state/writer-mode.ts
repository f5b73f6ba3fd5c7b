// The writer mode: a preference of the whole installation, kept in the page's storage (losing it
// loses nothing but the choice). A storage failure reads as no stored mode.
import { GUIDED_KEYS, type WriterMode } from "../../../domain/guided";

/** The installation's writer mode, or null when none (or something else) is stored. */
export function readWriterMode(): WriterMode | null {
  try {
    const mode = globalThis.localStorage.getItem(GUIDED_KEYS.writerMode);
    return mode === "practice" || mode === "real" ? mode : null;
  } catch {
    return null;
  }
}

export function writeWriterMode(mode: WriterMode): void {
  globalThis.localStorage.setItem(GUIDED_KEYS.writerMode, mode);
}

/** The mode a request page opens in: the stored one, else real when the AI is ready. */
export function initialWriterMode(aiReady: boolean): WriterMode {
  return readWriterMode() ?? (aiReady ? "real" : "practice");
}
