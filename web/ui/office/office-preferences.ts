// The office's own preferences in page-local storage (the companion's two live with the shell). They are user-interface state only: a read
// that fails or finds nonsense gives the default, and a failed write leaves the view as chosen.

export type Sex = "male" | "female";
export type OfficeTheme = "dq6";

export interface OfficeAppearance {
  ceoSex: Sex;
  writerSex: Sex;
  secondSex: Sex;
  officeTheme: OfficeTheme;
}

export const OFFICE_KEYS = {
  appearance: (companyId: string) => `wrenmoor.beginner.appearance.v1.${companyId}`,
  seen: (companyId: string) => `wrenmoor.beginner.officeSeen.v1.${companyId}`,
} as const;

export const DEFAULT_APPEARANCE: OfficeAppearance = {
  ceoSex: "male",
  writerSex: "male",
  secondSex: "female",
  officeTheme: "dq6",
};

function read(key: string): string | null | undefined {
  try {
    return globalThis.localStorage.getItem(key);
  } catch {
    return undefined;
  }
}

function write(key: string, value: string): void {
  try {
    globalThis.localStorage.setItem(key, value);
  } catch {
    // Storage full or refused: the choice still holds for this page.
  }
}

const sexOf = (value: unknown): Sex => (value === "female" ? "female" : "male");

export function readOfficeAppearance(companyId: string): OfficeAppearance {
  let stored: unknown;
  try {
    stored = JSON.parse(read(OFFICE_KEYS.appearance(companyId)) ?? "");
  } catch {
    return DEFAULT_APPEARANCE;
  }
  if (typeof stored !== "object" || stored === null) return DEFAULT_APPEARANCE;
  // A stored record is taken field by field: a missing sex reads as male, not as the default.
  const record = stored as Record<string, unknown>;
  return {
    ceoSex: sexOf(record.ceoSex),
    writerSex: sexOf(record.writerSex),
    secondSex: sexOf(record.secondSex),
    officeTheme: "dq6",
  };
}

/** Merges the change into the stored record, stores the whole record and gives it. */
export function writeOfficeAppearance(
  companyId: string,
  change: Partial<OfficeAppearance>,
): OfficeAppearance {
  const next = { ...readOfficeAppearance(companyId), ...change };
  write(OFFICE_KEYS.appearance(companyId), JSON.stringify(next));
  return next;
}

export function readOfficeSeen(companyId: string): boolean {
  return read(OFFICE_KEYS.seen(companyId)) === "1";
}

export function markOfficeSeen(companyId: string): void {
  write(OFFICE_KEYS.seen(companyId), "1");
}
