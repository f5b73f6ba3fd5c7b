// The office companion's two preferences in page-local storage. A missing value or a failed read
// keeps the companion on, on the left.
import type { CompanionSide } from "./shell-state";

export const COMPANION_KEY = "wrenmoor.beginner.officeCompanion.v1";
export const COMPANION_SIDE_KEY = "wrenmoor.beginner.officeCompanion.side.v1";

export interface CompanionPrefs {
  enabled: boolean;
  side: CompanionSide;
}

export function readCompanionPrefs(storage: Storage = localStorage): CompanionPrefs {
  const read = (key: string) => {
    try {
      return storage.getItem(key);
    } catch {
      return null;
    }
  };
  const enabled = read(COMPANION_KEY);
  return {
    enabled: enabled === null || enabled === "1",
    side: read(COMPANION_SIDE_KEY) === "right" ? "right" : "left",
  };
}

export function storeCompanionPrefs(prefs: CompanionPrefs, storage: Storage = localStorage) {
  try {
    storage.setItem(COMPANION_KEY, prefs.enabled ? "1" : "0");
    storage.setItem(COMPANION_SIDE_KEY, prefs.side);
  } catch {
    // The preference still holds for this page load.
  }
}
