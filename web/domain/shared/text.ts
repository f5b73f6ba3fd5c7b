import type { ValidationErrorClass } from "./errors";

/**
 * Trims text input before it is checked or stored: at both ends, tab, vertical tab, form feed,
 * every Unicode space separator (U+3000 included), no-break space, U+FEFF and the line
 * terminators LF, CR, U+2028, U+2029. That is exactly the set String.prototype.trim removes.
 */
export function trimText(text: string): string {
  return text.trim();
}

/** Length limits count UTF-16 code units, which is what String.prototype.length reports. */
export function textLength(text: string): number {
  return text.length;
}

/**
 * Optional text field: absent or null gives null; other non-text fails with
 * "${label} must be a string"; blank after trimming gives null; over `max` fails with
 * "${label} must be at most ${max} characters". Returns the trimmed text.
 */
export function optionalText(
  value: unknown,
  label: string,
  max: number,
  Invalid: ValidationErrorClass,
): string | null {
  if (value === undefined || value === null) return null;
  if (typeof value !== "string") throw new Invalid(`${label} must be a string`);
  const trimmed = trimText(value);
  if (trimmed === "") return null;
  if (textLength(trimmed) > max) throw new Invalid(`${label} must be at most ${max} characters`);
  return trimmed;
}

/** Required text field: the optional rule, and nothing left fails with "${label} is required". */
export function requiredText(
  value: unknown,
  label: string,
  max: number,
  Invalid: ValidationErrorClass,
): string {
  const text = optionalText(value, label, max, Invalid);
  if (text === null) throw new Invalid(`${label} is required`);
  return text;
}
