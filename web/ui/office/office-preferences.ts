// The office's preferences in page-local storage. They are user-interface state only: a read
// that fails or finds nonsense gives the default, and a failed write leaves the view as chosen.

export type Sex = "male" | "female";
export type OfficeTheme = "dq6";

export interface OfficeAppearance {
  ceoSex: Sex;
  writerSex: Sex;
  secondSex: Sex;
  officeTheme: OfficeTheme;
}

export type CompanionSide = "left" | "right";

export const OFFICE_KEYS = {
  appearance: (companyId: string) => `wrenmoor.beginner.appearance.v1.${companyId}`,
  seen: (companyId: string) => `wrenmoor.beginner.officeSeen.v1.${companyId}`,
  companion: "wrenmoor.beginner.officeCompanion.v1",
  companionSide: "wrenmoor.beginner.officeCompanion.side.v1",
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

/** The companion office beside the guided pages: on unless stored as anything but "1". */
export function readCompanionEnabled(): boolean {
  const value = read(OFFICE_KEYS.companion);
  return value === null || value === undefined || value === "1";
}

export function writeCompanionEnabled(enabled: boolean): void {
  write(OFFICE_KEYS.companion, enabled ? "1" : "0");
}

export function readCompanionSide(): CompanionSide {
  return read(OFFICE_KEYS.companionSide) === "right" ? "right" : "left";
}

export function writeCompanionSide(side: CompanionSide): void {
  write(OFFICE_KEYS.companionSide, side);
}
