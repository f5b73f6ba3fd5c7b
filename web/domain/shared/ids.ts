// Identifiers are opaque text: nothing parses them, so only their uniqueness and form matter.

/** Domain record id: the prefix, "_" and a random UUID (or a time-and-random form without one). */
export function newId(prefix: string): string {
  const uuid = globalThis.crypto.randomUUID?.();
  return uuid ? `${prefix}_${uuid}` : newEngineId(prefix);
}

/**
 * Engine record id: the prefix, "_", the time in milliseconds and 13 random hexadecimal digits.
 * Never a UUID, so engine ids stay distinguishable from domain ids at a glance.
 */
export function newEngineId(prefix: string): string {
  return `${prefix}_${Date.now()}_${randomHex(13)}`;
}

function randomHex(digits: number): string {
  const bytes = globalThis.crypto.getRandomValues(new Uint8Array(Math.ceil(digits / 2)));
  return Array.from(bytes, (byte) => byte.toString(16).padStart(2, "0"))
    .join("")
    .slice(0, digits);
}
