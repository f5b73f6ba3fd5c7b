// Wraps a database client so a test can hold one read after the database has answered it and
// before the caller sees the rows, or make batches and reads fail: the moments a race or a
// failure of the host would hit.
import type { AppSqlClient, Row } from "../domain/shared";

export interface GatedClient extends AppSqlClient {
  /**
   * Holds the matching read after the `skip` matching reads that come first (counted when they
   * are sent); `reached` resolves once the database has answered the held one.
   */
  holdRead(matches: (query: string) => boolean, skip?: number): Held;
  /** Fails `count` batches from the `from`-th one sent from now on (1 = the next). */
  failBatches(from: number, count?: number): void;
  failReads(failing: boolean): void;
}

export interface Held {
  reached: Promise<void>;
  release(): void;
}

export function gatedClient(db: AppSqlClient): GatedClient {
  let hold: {
    matches(query: string): boolean;
    skip: number;
    reached(): void;
    released: Promise<void>;
  } | null = null;
  let batchesSent = 0;
  let failing = { from: 0, to: 0 };
  let readsFail = false;
  const client: GatedClient = {
    execute: (query, values) => db.execute(query, values),
    async executeChecked(query, values, expected) {
      await client.runInTransaction((tx) => tx.executeChecked(query, values, expected));
      return { rowsAffected: expected };
    },
    async select<T extends Row = Row>(query: string, values?: unknown[]): Promise<T[]> {
      if (readsFail) throw new Error("sql select failed: host unavailable");
      let held: NonNullable<typeof hold> | null = null;
      if (hold?.matches(query) && hold.skip-- === 0) {
        held = hold;
        hold = null;
      }
      const rows = await db.select<T>(query, values);
      if (held) {
        held.reached();
        await held.released;
      }
      return rows;
    },
    async runInTransaction(callback) {
      batchesSent += 1;
      if (batchesSent >= failing.from && batchesSent < failing.to) {
        throw new Error("app_sql_run_transaction: host unavailable");
      }
      return db.runInTransaction(callback);
    },
    ensureForeignKeysEnabled: () => db.ensureForeignKeysEnabled(),
    isForeignKeysEnabled: () => db.isForeignKeysEnabled(),
    holdRead(matches, skip = 0) {
      let reached!: () => void;
      let release!: () => void;
      const reachedPromise = new Promise<void>((resolve) => (reached = resolve));
      const released = new Promise<void>((resolve) => (release = resolve));
      hold = { matches, skip, reached, released };
      return { reached: reachedPromise, release };
    },
    failBatches(from, count = Number.POSITIVE_INFINITY) {
      failing = { from: batchesSent + from, to: batchesSent + from + count };
    },
    failReads(value) {
      readsFail = value;
    },
  };
  return client;
}
