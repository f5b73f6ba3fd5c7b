// What of the owner's state lives in the webview's page storage travels with a backup whole:
// every entry is saved, and a restore puts back exactly the saved ones.
import type { PageState } from "./backup-client";

export function readPageStorage(storage: Storage = localStorage): PageState {
  const entries: PageState = {};
  for (let i = 0; i < storage.length; i++) {
    const key = storage.key(i);
    if (key === null) continue;
    const value = storage.getItem(key);
    if (value !== null) entries[key] = value;
  }
  return entries;
}

export function replacePageStorage(entries: PageState, storage: Storage = localStorage): void {
  storage.clear();
  for (const [key, value] of Object.entries(entries)) storage.setItem(key, value);
}
