// Stand-ins for the browser features jsdom lacks, each undone when the current test finishes.
import { onTestFinished, vi } from "vitest";

/** Replaces `target[key]` for the current test. */
function stubFor<T extends object>(target: T, key: PropertyKey, value: unknown): void {
  const original = Object.getOwnPropertyDescriptor(target, key);
  Object.defineProperty(target, key, { configurable: true, writable: true, value });
  onTestFinished(() => {
    if (original) Object.defineProperty(target, key, original);
    else Reflect.deleteProperty(target, key);
  });
}

/** A clipboard whose `writeText` records each text, or refuses when `refuse` is set. */
export function stubClipboard({ refuse = false } = {}) {
  const writeText = vi.fn<(text: string) => Promise<void>>(() =>
    refuse
      ? Promise.reject(new DOMException("Write permission denied.", "NotAllowedError"))
      : Promise.resolve(),
  );
  stubFor(navigator, "clipboard", { writeText });
  return writeText;
}

export interface CaughtDownload {
  fileName: string;
  mediaType: string;
  text: string;
}

/** What a download reads when the page revoked its object URL before the browser could fetch it. */
const REVOKED_TOO_EARLY = "(object URL revoked before the download started)";

/**
 * Catches the downloads a page starts by clicking an anchor to an object URL; `files()` gives each
 * file's name, media type and text. A browser fetches the file only after the click returns, so a
 * URL revoked by then yields `REVOKED_TOO_EARLY` as its text.
 */
export function catchDownloads(): { files(): Promise<CaughtDownload[]> } {
  const blobs = new Map<string, Blob>();
  const revoked = new Set<string>();
  const pending: Promise<void>[] = [];
  const caught: CaughtDownload[] = [];
  stubFor(URL, "createObjectURL", (blob: Blob) => {
    const url = `blob:test/${blobs.size}`;
    blobs.set(url, blob);
    return url;
  });
  // Pages revoke late, after the test may have ended: a revoke stays behind if there was none.
  const revoke = URL.revokeObjectURL as typeof URL.revokeObjectURL | undefined;
  URL.revokeObjectURL = (url: string) => void revoked.add(url);
  onTestFinished(() => {
    URL.revokeObjectURL = revoke ?? (() => undefined);
  });
  const click = vi.spyOn(HTMLAnchorElement.prototype, "click").mockImplementation(function (
    this: HTMLAnchorElement,
  ) {
    const url = this.href;
    const blob = blobs.get(url);
    if (!blob) return;
    const entry = { fileName: this.download, mediaType: blob.type, text: "" };
    caught.push(entry);
    const fetched = new Promise((resolve) => setTimeout(resolve, 0)).then(() =>
      revoked.has(url) ? REVOKED_TOO_EARLY : blob.text(),
    );
    pending.push(fetched.then((text) => void (entry.text = text)));
  });
  onTestFinished(() => click.mockRestore());
  return {
    async files() {
      await Promise.all(pending);
      return caught;
    },
  };
}
