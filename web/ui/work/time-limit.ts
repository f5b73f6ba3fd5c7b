// The owner's time limit is typed in seconds (whole or decimal); the settings keep milliseconds.
import { DEFAULT_TIMEOUT_MS, TIMEOUT_MS_RANGE } from "../../domain/ai";

const [MIN_MS, MAX_MS] = TIMEOUT_MS_RANGE;

/** Milliseconds as seconds the owner reads: 120000 as "120", 2500 as "2.5". */
export function secondsText(ms: number): string {
  return String(ms / 1000);
}

export type SecondsReading = { ok: true; ms: number } | { ok: false; message: string };

const FULL_WIDTH = /[０-９．]/g;

/**
 * What the owner typed as a time limit in milliseconds. Full-width digits and a trailing "秒"
 * are taken as typed; an empty field is the default; anything else outside the range is said.
 */
export function readSeconds(typed: string): SecondsReading {
  const text = typed
    .replace(FULL_WIDTH, (char) => String.fromCharCode(char.charCodeAt(0) - 0xfee0))
    .replace(/秒$/, "")
    .trim();
  if (text === "") return { ok: true, ms: DEFAULT_TIMEOUT_MS };
  const seconds = /^\d+(\.\d+)?$|^\.\d+$/.test(text) ? Number(text) : Number.NaN;
  const ms = Math.round(seconds * 1000);
  if (Number.isFinite(ms) && ms >= MIN_MS && ms <= MAX_MS) return { ok: true, ms };
  const range = `${MIN_MS / 1000}から${MAX_MS / 1000}までの秒数`;
  const example = "（例: 120、2.5）";
  return {
    ok: false,
    message: Number.isNaN(seconds)
      ? `待ち時間の上限は数字だけで入れてください。${range}です${example}。`
      : `待ち時間の上限は${range}で入れてください${example}。`,
  };
}
