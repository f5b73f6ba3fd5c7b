/**
 * Canonical JSON: object keys sorted by UTF-16 code units, no white space. Definition hashes are
 * taken over this text, so anything JSON cannot round-trip (undefined, functions, non-finite
 * numbers, class instances such as Date) is refused rather than silently dropped or coerced.
 */
export function stableStringify(value: unknown): string {
  return canonical(value, "$");
}

function canonical(value: unknown, path: string): string {
  if (value === null || typeof value === "boolean" || typeof value === "string") {
    return JSON.stringify(value);
  }
  if (typeof value === "number") {
    if (!Number.isFinite(value))
      throw new TypeError(`stableStringify: non-finite number at ${path}`);
    return JSON.stringify(value);
  }
  if (Array.isArray(value)) {
    const items: string[] = [];
    for (let index = 0; index < value.length; index += 1) {
      items.push(canonical(value[index], `${path}[${index}]`));
    }
    return `[${items.join(",")}]`;
  }
  if (isPlainObject(value)) {
    // The default sort compares UTF-16 code units, which is the order canonical text requires.
    const keys = Object.keys(value).sort();
    const members = keys.map(
      (key) => `${JSON.stringify(key)}:${canonical(value[key], `${path}.${key}`)}`,
    );
    return `{${members.join(",")}}`;
  }
  throw new TypeError(`stableStringify: value at ${path} is not JSON (${describe(value)})`);
}

function isPlainObject(value: unknown): value is Record<string, unknown> {
  if (typeof value !== "object" || value === null) return false;
  const prototype = Object.getPrototypeOf(value);
  return prototype === Object.prototype || prototype === null;
}

function describe(value: unknown): string {
  if (typeof value === "object" && value !== null) return value.constructor?.name ?? "object";
  return typeof value;
}
