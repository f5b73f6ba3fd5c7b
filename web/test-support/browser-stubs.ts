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

/**
 * Catches the downloads a page starts by clicking an anchor to an object URL; `files()` gives each
 * file's name, media type and text. Object URLs stay revocable after the test, as pages revoke
 * them late.
 */
export function catchDownloads(): { files(): Promise<CaughtDownload[]> } {
  const blobs = new Map<string, Blob>();
  const pending: Promise<void>[] = [];
  const caught: CaughtDownload[] = [];
  stubFor(URL, "createObjectURL", (blob: Blob) => {
    const url = `blob:test/${blobs.size}`;
    blobs.set(url, blob);
    return url;
  });
  if (typeof URL.revokeObjectURL !== "function") URL.revokeObjectURL = () => undefined;
  const click = vi.spyOn(HTMLAnchorElement.prototype, "click").mockImplementation(function (
    this: HTMLAnchorElement,
  ) {
    const blob = blobs.get(this.href);
    if (!blob) return;
    const entry = { fileName: this.download, mediaType: blob.type, text: "" };
    caught.push(entry);
    pending.push(blob.text().then((text) => void (entry.text = text)));
  });
  onTestFinished(() => click.mockRestore());
  return {
    async files() {
      await Promise.all(pending);
      return caught;
    },
  };
}
