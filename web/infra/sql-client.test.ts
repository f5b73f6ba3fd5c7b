import { describe, expect, it } from "vitest";
import { BufferedTransaction, normalizeBindValue } from "./sql-client";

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
