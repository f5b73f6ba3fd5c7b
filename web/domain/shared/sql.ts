// The one database interface repositories see. Implemented in the page's infrastructure layer
// (over the host SQL service) and by the buffered transaction handed to `runInTransaction`.

/** A row as the host returns it: INTEGER and REAL as numbers, TEXT as strings, NULL as null. */
export type Row = Record<string, unknown>;

/** One statement of a batch; `expectedRowsAffected` is present only for guarded statements. */
export interface SqlStatement {
  query: string;
  values: unknown[];
  expectedRowsAffected?: number;
}

export interface RowsAffected {
  rowsAffected: number;
}

export interface AppSqlClient {
  /** Runs one statement at once, outside any batch. */
  execute(query: string, values?: unknown[]): Promise<RowsAffected>;
  /** Runs one statement as a batch of its own that fails unless exactly `expected` rows change. */
  executeChecked(query: string, values: unknown[], expected: number): Promise<RowsAffected>;
  select<T extends Row = Row>(query: string, values?: unknown[]): Promise<T[]>;
  /**
   * Records the callback's writes and sends them as one atomic batch. Inside the callback
   * nothing reaches the database: `execute` reports 0 rows, `executeChecked` its expected count,
   * and `select` fails. A failing callback sends nothing.
   */
  runInTransaction(callback: (tx: AppSqlClient) => Promise<unknown>): Promise<void>;
  ensureForeignKeysEnabled(): Promise<void>;
  isForeignKeysEnabled(): Promise<boolean>;
}

/**
 * Writes a service has checked and decided on, for a caller to record into its own batch beside
 * other services' writes. `result` is what the batch leaves stored once it lands.
 */
export interface PlannedWrite<T> {
  result: T;
  record(tx: AppSqlClient): Promise<void>;
}
