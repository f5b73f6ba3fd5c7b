// The host's backup commands. A backup file crosses the bridge whole, as base64 text; the page
// never names a path on disk, only a file's bytes or the name of a listed daily snapshot.
import type { Invoke } from "./bridge";

/** The page-storage entries saved with a backup and put back by its restore. */
export type PageState = Record<string, string>;

export interface BackupFile {
  fileName: string;
  bytes: Uint8Array<ArrayBuffer>;
}

export interface DailySnapshot {
  name: string;
  sizeBytes: number;
  /** When it was made (UTC ISO text); null when the file could not be read. */
  createdAt: string | null;
  companies: string[];
}

function bytesToBase64(bytes: Uint8Array): string {
  let text = "";
  // In slices: one call with every byte as an argument would overflow the stack.
  for (let start = 0; start < bytes.length; start += 0x8000) {
    text += String.fromCharCode(...bytes.subarray(start, start + 0x8000));
  }
  return btoa(text);
}

function base64ToBytes(text: string): Uint8Array<ArrayBuffer> {
  const binary = atob(text);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

export class BackupClient {
  constructor(private readonly invoke: Invoke) {}

  async create(pageState: PageState): Promise<BackupFile> {
    const made = await this.invoke<{ fileName: string; data: string }>("backup_create", {
      pageState,
    });
    return { fileName: made.fileName, bytes: base64ToBytes(made.data) };
  }

  /** Resolves with the page state to put back, or null when the backup carries none. */
  async restoreFile(bytes: Uint8Array): Promise<PageState | null> {
    const restored = await this.invoke<{ pageState: PageState | null }>("backup_restore", {
      data: bytesToBase64(bytes),
    });
    return restored.pageState;
  }

  async restoreSnapshot(name: string): Promise<PageState | null> {
    const restored = await this.invoke<{ pageState: PageState | null }>("backup_restore_snapshot", {
      name,
    });
    return restored.pageState;
  }

  listSnapshots(): Promise<DailySnapshot[]> {
    return this.invoke<DailySnapshot[]>("backup_list_snapshots");
  }
}
