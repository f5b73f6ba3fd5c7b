import { invoke as bridgeInvoke, type Invoke } from "./bridge";
import type { Row } from "../domain/shared/sql";

export interface ExecuteResult {
  lastInsertId: number;
  rowsAffected: number;
}

/** The page's handle on one database of the host SQL service; each operation is one command. */
export class HostDatabase {
  constructor(
    readonly path: string,
    private readonly invoke: Invoke = bridgeInvoke,
  ) {}

  /** Opens (and on first use migrates) the database; `path` is the URL the service answers. */
  static async load(url: string, invoke: Invoke = bridgeInvoke): Promise<HostDatabase> {
    const path = await invoke<string>("sql_load", { db: url });
    return new HostDatabase(path, invoke);
  }

  /** A handle on a database the service already has open; opens nothing. */
  static get(url: string, invoke: Invoke = bridgeInvoke): HostDatabase {
    return new HostDatabase(url, invoke);
  }

  async execute(query: string, values: unknown[] = []): Promise<ExecuteResult> {
    const [rowsAffected, lastInsertId] = await this.invoke<[number, number]>("sql_execute", {
      db: this.path,
      query,
      values,
    });
    return { lastInsertId, rowsAffected };
  }

  select<T extends Row = Row>(query: string, values: unknown[] = []): Promise<T[]> {
    return this.invoke<T[]>("sql_select", { db: this.path, query, values });
  }

  close(url: string = this.path): Promise<unknown> {
    return this.invoke("sql_close", { db: url });
  }
}
