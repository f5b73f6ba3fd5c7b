import { beforeAll, describe, expect, it, vi } from "vitest";
import { SqliteTaskRepository } from "../../domain/engine";
import { createServiceRegistry } from "../../infra/composition-root";
import { hostPerFile } from "../../test-support/host";
import { runRecords, storeRunOwner } from "../../test-support/run-records";
import { readGuidedState } from "../guided/read-guided";
import { claimEngineLease, ENGINE_LOCK_NAME } from "./engine-lease";
import { beginStartUp } from "./start-up";

type Invoke = Parameters<typeof createServiceRegistry>[0];

/** The table a select reads first, or the command's own name. */
function called(command: string, args?: Record<string, unknown>): string {
  if (command !== "sql_select") return command;
  return /\bFROM\s+(\w+)/i.exec(String(args?.query))?.[1] ?? "select";
}

/** A lock manager whose lock another page holds until `free`. */
function heldElsewhere() {
  let free = () => {};
  const freed = new Promise<void>((resolve) => (free = resolve));
  const locks = {
    request: async (
      _name: string,
      options: LockOptions,
      callback: (lock: Lock | null) => Promise<unknown>,
    ) => {
      if (options.ifAvailable) return callback(null);
      await freed;
      return callback({ name: ENGINE_LOCK_NAME, mode: "exclusive" });
    },
  } as unknown as LockManager;
  return { locks, free };
}

describe("start-up", () => {
  const host = hostPerFile();
  const database = () => createServiceRegistry(host().invoke).openAppDatabase();
  let owner: Awaited<ReturnType<typeof storeRunOwner>>;
  beforeAll(async () => {
    owner = await storeRunOwner(await database());
  });

  it("sends nothing while another page holds the engine, and starts once it lets go", async () => {
    const calls: string[] = [];
    const invoke: Invoke = (command, args) => {
      calls.push(command);
      return host().invoke(command, args);
    };
    const { locks, free } = heldElsewhere();
    const lease = claimEngineLease(locks);
    const startUp = beginStartUp(createServiceRegistry(invoke), readGuidedState, lease);
    await vi.waitFor(() => expect(lease.current()).toBe("elsewhere"));
    await new Promise((done) => setTimeout(done, 50));
    expect(calls).toEqual([]);

    free();
    expect((await startUp.firstRefresh).data.company).not.toBeNull();
    expect(lease.current()).toBe("held");
    lease.release();
  });

  it("reads the company beside the recovery, and the company's records only after it", async () => {
    const records = runRecords(owner);
    const runs = new SqliteTaskRepository(await database());
    await runs.insertWorkOrderAndRunAtomic(records);
    // The recovery's batch is held until the test has looked at what went out meanwhile.
    const calls: string[] = [];
    let releaseBatch = () => {};
    const batchHeld = new Promise<void>((resolve) => (releaseBatch = resolve));
    const invoke: Invoke = async (command, args) => {
      calls.push(called(command, args));
      if (command === "app_sql_run_transaction") await batchHeld;
      return host().invoke(command, args);
    };
    const startUp = beginStartUp(
      createServiceRegistry(invoke),
      readGuidedState,
      claimEngineLease(undefined),
    );
    await vi.waitFor(() =>
      expect(calls).toEqual(expect.arrayContaining(["app_sql_run_transaction", "companies"])),
    );
    await new Promise((done) => setTimeout(done, 50));
    for (const table of ["agents", "business_designs", "guided_jobs", "guided_deliverables"]) {
      expect(calls).not.toContain(table);
    }
    releaseBatch();
    expect(await startUp.recovery).toBeNull();
    const { data, banner } = await startUp.firstRefresh;
    expect(banner).toBeNull();
    expect(data.resumableRunId).toBe(records.run.workflowRunId);
    expect((await runs.getRun(records.run.workflowRunId))?.status).toBe("interrupted");
  });
});
