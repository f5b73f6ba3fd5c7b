// Two tables' columns in one select: the joined table's columns carry a prefix, so a name both
// tables have (`created_at`) cannot hide one of them, and are taken back apart for mapping.
import type { Row } from "./sql";

/** "t.a, t.b" or, with a prefix, "t.a AS p_a, t.b AS p_b". */
export function qualifiedColumns(table: string, columns: readonly string[], prefix = ""): string {
  return columns
    .map((name) => (prefix ? `${table}.${name} AS ${prefix}${name}` : `${table}.${name}`))
    .join(", ");
}

/** The joined table's columns of a row under their own names. */
export function prefixedPart(row: Row, columns: readonly string[], prefix: string): Row {
  return Object.fromEntries(columns.map((name) => [name, row[`${prefix}${name}`]]));
}
