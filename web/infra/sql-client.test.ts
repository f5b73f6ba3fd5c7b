import { beforeAll, beforeEach, describe, expect, it } from "vitest";
import { answeringInvoke, recordingInvoke, hostPerFile } from "../test-support/host";
import { connectAppDatabase } from "./app-database";
import { HostDatabase } from "./host-database";
import { BufferedTransaction, createHostSqlClient, normalizeBindValue } from "./sql-client";
import { COMPANY_DB } from "../domain/company";
import type { AppSqlClient } from "../domain/shared";

describe("BufferedTransaction", () => {
  it("answers placeholder counts and records statements in order, values normalised", async () => {
    const tx = new BufferedTransaction();
    const at = new Date(0);
    expect(await tx.execute("UPDATE t SET a = $1", [undefined])).toEqual({ rowsAffected: 0 });
    expect(await tx.executeChecked("UPDATE t SET b = $1", [at], 3)).toEqual({ rowsAffected: 3 });
    expect(await tx.execute("DELETE FROM t")).toEqual({ rowsAffected: 0 });
    expect(tx.statements).toEqual([
      { query: "UPDATE t SET a = $1", values: [null] },
      { query: "UPDATE t SET b = $1", values: [String(at)], expectedRowsAffected: 3 },
      { query: "DELETE FROM t", values: [] },
    ]);
  });

  it.each([
    [
      "select",
      (tx: BufferedTransaction) => tx.select(),
      /select is not supported inside buffered transactions.*executeChecked/,
    ],
    [
      "a nested transaction",
      (tx: BufferedTransaction) => tx.runInTransaction(),
      /^nested transactions are not supported$/,
    ],
  ])("refuses %s at once", async (_what, call, message) => {
    const tx = new BufferedTransaction();
    await expect(call(tx)).rejects.toThrow(message);
    expect(tx.statements).toEqual([]);
  });

  it("reports foreign keys as enabled without asking the host", async () => {
    const tx = new BufferedTransaction();
    await expect(tx.ensureForeignKeysEnabled()).resolves.toBeUndefined();
    await expect(tx.isForeignKeysEnabled()).resolves.toBe(true);
  });
});

describe("normalizeBindValue", () => {
  it.each([
    ["undefined", undefined, null],
    ["null", null, null],
    ["text", "x", "x"],
    ["number", 1.5, 1.5],
    ["boolean", false, false],
    ["plain object", { a: 1 }, "[object Object]"],
    ["array", [1, 2], "1,2"],
  ])("sends %s as the host can bind it", (_kind, value, sent) => {
    expect(normalizeBindValue(value)).toEqual(sent);
  });
});

describe("host SQL client", () => {
  const host = hostPerFile();
  let recorder: ReturnType<typeof recordingInvoke>;
  let client: AppSqlClient;

  beforeAll(async () => {
    recorder = recordingInvoke(host().invoke);
    client = await connectAppDatabase(recorder.invoke);
    await client.execute("CREATE TABLE probe (id INTEGER PRIMARY KEY, label TEXT, note)");
  });

  beforeEach(async () => {
    await client.execute("DELETE FROM probe");
    recorder.commands.length = 0;
  });

  const insert = "INSERT INTO probe (id, label) VALUES ($1, $2)";
  const labels = () => client.select("SELECT id, label FROM probe ORDER BY id");

  it.each([
    [
      "throws after recording three statements",
      async (tx: AppSqlClient) => {
        for (const id of [1, 2, 3]) await tx.execute(insert, [id, "x"]);
        throw new Error("changed my mind");
      },
      /^changed my mind$/,
    ],
    [
      "reads inside the transaction",
      async (tx: AppSqlClient) => {
        await tx.execute(insert, [1, "x"]);
        await tx.select("SELECT 1");
      },
      /select is not supported inside buffered transactions/,
    ],
  ])(
    "a callback that %s fails with its error and sends nothing",
    async (_what, callback, error) => {
      await expect(client.runInTransaction(callback)).rejects.toThrow(error);
      expect(recorder.commands).not.toContain("app_sql_run_transaction");
      expect(await labels()).toEqual([]);
    },
  );

  it("a callback that records nothing still sends an empty batch", async () => {
    await expect(client.runInTransaction(async () => {})).resolves.toBeUndefined();
    expect(recorder.commands).toEqual(["app_sql_run_transaction"]);
  });

  it("sends the recorded statements as one batch that the host applies whole or not at all", async () => {
    await client.runInTransaction(async (tx) => {
      await tx.execute(insert, [1, "a"]);
      await tx.execute(insert, [2, "b"]);
    });
    expect(recorder.commands).toEqual(["app_sql_run_transaction"]);
    expect(await labels()).toEqual([
      { id: 1, label: "a" },
      { id: 2, label: "b" },
    ]);

    const rejected = client.runInTransaction(async (tx) => {
      await tx.execute(insert, [3, "c"]);
      await tx.execute(insert, [1, "duplicate"]);
    });
    // The host's text arrives as a plain string, not wrapped in an Error.
    await expect(rejected).rejects.toMatch(
      /^sql execute failed: .*UNIQUE.* — query: INSERT INTO probe/,
    );
    expect(await labels()).toHaveLength(2);
  });

  it("executeChecked sends a one-statement guarded batch and surfaces the host's mismatch text", async () => {
    await client.execute(insert, [1, "a"]);
    const update = "UPDATE probe SET label = $1 WHERE id = $2";
    await expect(client.executeChecked(update, ["b", 1], 1)).resolves.toEqual({ rowsAffected: 1 });
    await expect(client.executeChecked(update, ["c", 9], 1)).rejects.toBe(
      `rows_affected mismatch: expected 1, got 0 — query: ${update}`,
    );
    expect(recorder.commands.filter((c) => c === "app_sql_run_transaction")).toHaveLength(2);
    expect(await labels()).toEqual([{ id: 1, label: "b" }]);
  });

  it("normalises buffered values but passes plain execute values unchanged", async () => {
    const at = new Date(Date.UTC(2025, 0, 2));
    await client.runInTransaction(async (tx) => {
      await tx.execute("INSERT INTO probe (id, label, note) VALUES ($1, $2, $3)", [
        1,
        at,
        undefined,
      ]);
    });
    // Outside a batch the bridge serialises the value itself: a date becomes its JSON text.
    await client.execute("INSERT INTO probe (id, label, note) VALUES ($1, $2, $3)", [2, at, true]);
    expect(await client.select("SELECT id, label, note FROM probe ORDER BY id")).toEqual([
      { id: 1, label: String(at), note: null },
      { id: 2, label: at.toJSON(), note: 1 },
    ]);
    await expect(client.execute(insert, [3, { a: 1 }])).rejects.toMatch(
      /^unsupported bind value type: \{"a":1\}/,
    );
  });

  it.each([
    ["the host's connection enforces them", undefined, true],
    ["the host answers 0", 0, false],
  ])("foreign key check when %s", async (_case, answer, enabled) => {
    const invoke =
      answer === undefined
        ? host().invoke
        : answeringInvoke(host().invoke, "app_sql_foreign_keys", answer);
    const checked = createHostSqlClient(HostDatabase.get(COMPANY_DB, invoke), invoke);
    await expect(checked.isForeignKeysEnabled()).resolves.toBe(enabled);
    const ensured = checked.ensureForeignKeysEnabled();
    if (enabled) await expect(ensured).resolves.toBeUndefined();
    else await expect(ensured).rejects.toThrow(/^foreign_keys expected 1, got 0$/);
  });
});

describe("HostDatabase", () => {
  const host = hostPerFile();

  it("loads, executes, selects and closes through the host SQL service", async () => {
    const url = "sqlite:scratch.db";
    const database = await HostDatabase.load(url, host().invoke);
    expect(database.path).toBe(url);
    await database.execute("CREATE TABLE t (id INTEGER PRIMARY KEY, v TEXT)");
    // Distinct counts and ids, so the service's [rowsAffected, lastInsertId] pair cannot be read
    // the wrong way round unnoticed.
    const insert = "INSERT INTO t (id, v) VALUES ($1, $2), ($3, $4)";
    expect(await database.execute(insert, [7, "a", 8, "b"])).toEqual({
      rowsAffected: 2,
      lastInsertId: 8,
    });
    const handle = HostDatabase.get(url, host().invoke);
    expect(await handle.select("SELECT v FROM t WHERE id = $1", [8])).toEqual([{ v: "b" }]);
    await handle.close();
    await expect(database.select("SELECT 1")).rejects.toBe(`database ${url} is not loaded`);
  });
});
