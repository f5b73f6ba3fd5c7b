import { invoke as bridgeInvoke, type Invoke } from "./bridge";
import type { HostDatabase } from "./host-database";
import type { AppSqlClient, Row, RowsAffected, SqlStatement } from "../domain/shared/sql";

/** A buffered value as the host's batch binder accepts it: null, text, number or boolean. */
export function normalizeBindValue(value: unknown): string | number | boolean | null {
  if (value === undefined || value === null) return null;
  if (typeof value === "string" || typeof value === "number" || typeof value === "boolean") {
    return value;
  }
  return String(value);
}

/**
 * The client a transaction callback writes to. It only records statements; the counts it
 * answers are placeholders, since nothing has run yet. Recording after the callback has
 * finished is harmless but lost: the batch has already been sent.
 */
export class BufferedTransaction implements AppSqlClient {
  readonly statements: SqlStatement[] = [];

  async execute(query: string, values: unknown[] = []): Promise<RowsAffected> {
    this.statements.push({ query, values: values.map(normalizeBindValue) });
    return { rowsAffected: 0 };
  }

  async executeChecked(
    query: string,
    values: unknown[] = [],
    expected: number,
  ): Promise<RowsAffected> {
    this.statements.push({
      query,
      values: values.map(normalizeBindValue),
      expectedRowsAffected: expected,
    });
    return { rowsAffected: expected };
  }

  select<T extends Row = Row>(): Promise<T[]> {
    return Promise.reject(
      new Error(
        "select is not supported inside buffered transactions; read before the transaction and guard writes with executeChecked instead",
      ),
    );
  }

  runInTransaction(): Promise<void> {
    return Promise.reject(new Error("nested transactions are not supported"));
  }

  async ensureForeignKeysEnabled(): Promise<void> {}

  async isForeignKeysEnabled(): Promise<boolean> {
    return true;
  }
}

/**
 * Reads and single writes go straight to the host SQL service; transactions are buffered in the
 * page and sent as one `app_sql_run_transaction` batch. Host rejections pass through unchanged
 * (the host's text as a plain string); repositories wrap them in their storage errors.
 */
class HostSqlClient implements AppSqlClient {
  constructor(
    private readonly database: HostDatabase,
    private readonly invoke: Invoke,
  ) {}

  async execute(query: string, values: unknown[] = []): Promise<RowsAffected> {
    const { rowsAffected } = await this.database.execute(query, values);
    return { rowsAffected };
  }

  async executeChecked(
    query: string,
    values: unknown[] = [],
    expected: number,
  ): Promise<RowsAffected> {
    await this.runInTransaction((tx) => tx.executeChecked(query, values, expected));
    return { rowsAffected: expected };
  }

  select<T extends Row = Row>(query: string, values: unknown[] = []): Promise<T[]> {
    return this.database.select<T>(query, values);
  }

  async runInTransaction(callback: (tx: AppSqlClient) => Promise<unknown>): Promise<void> {
    const tx = new BufferedTransaction();
    await callback(tx);
    await this.invoke("app_sql_run_transaction", { statements: tx.statements });
  }

  async ensureForeignKeysEnabled(): Promise<void> {
    const answer = await this.invoke("app_sql_foreign_keys");
    if (answer !== 1) throw new Error(`foreign_keys expected 1, got ${String(answer)}`);
  }

  async isForeignKeysEnabled(): Promise<boolean> {
    return (await this.invoke("app_sql_foreign_keys")) === 1;
  }
}

export function createHostSqlClient(
  database: HostDatabase,
  invoke: Invoke = bridgeInvoke,
): AppSqlClient {
  return new HostSqlClient(database, invoke);
}
