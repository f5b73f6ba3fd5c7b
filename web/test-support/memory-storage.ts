// Page-local storage for page tests that run in Node, which has none: a Map behind the
// browser's Storage interface, installed as the global `localStorage`.
import { beforeEach, vi } from "vitest";

export class MemoryStorage implements Storage {
  private items = new Map<string, string>();
  get length() {
    return this.items.size;
  }
  clear() {
    this.items.clear();
  }
  getItem(key: string) {
    return this.items.get(key) ?? null;
  }
  key(index: number) {
    return [...this.items.keys()][index] ?? null;
  }
  removeItem(key: string) {
    this.items.delete(key);
  }
  setItem(key: string, value: string) {
    this.items.set(key, String(value));
  }
}

/** Installs an empty storage for the enclosing file, emptied again before each test. */
export function memoryStoragePerFile(): MemoryStorage {
  const storage = new MemoryStorage();
  vi.stubGlobal("localStorage", storage);
  beforeEach(() => storage.clear());
  return storage;
}
