import { rename, rm, writeFile } from "node:fs/promises";
import { describe, expect, it } from "vitest";
import { SqliteTaskRepository } from "../domain/engine";
import { answeringInvoke, recordingInvoke, hostPerFile } from "../test-support/host";
import { runRecords, storeRunOwner } from "../test-support/run-records";
import type { Invoke } from "./bridge";
import { createServiceRegistry } from "./composition-root";

describe("composition root", () => {
  const host = hostPerFile();

  it("opens the database once and builds each service once, also for concurrent callers", async () => {
    const recorder = recordingInvoke(host().invoke);
    const services = createServiceRegistry(recorder.invoke);
    const [first, second] = await Promise.all([
      services.getCompanyService(),
      services.getCompanyService(),
    ]);
    expect(second).toBe(first);
    expect(await services.getCompanyService()).toBe(first);
    expect(await services.openAppDatabase()).toBe(await services.openAppDatabase());
    expect(recorder.commands).toEqual(["sql_load", "sql_execute", "app_sql_init"]);
  });

  it("keeps a failed opening: every accessor fails with the host's text until the page reloads", async () => {
    // The database is already loaded, so only the host's own connection setup meets the file
    // standing where the configuration directory should be.
    const { appConfigDir } = host();
    await rename(appConfigDir, `${appConfigDir}.moved`);
    await writeFile(appConfigDir, "");
    const services = createServiceRegistry(host().invoke);
    const refusal = /^create app config dir: /;
    await expect(services.openAppDatabase()).rejects.toMatch(refusal);
    await expect(services.getCompanyService()).rejects.toMatch(refusal);

    await rm(appConfigDir);
    await rename(`${appConfigDir}.moved`, appConfigDir);
    await expect(services.getCompanyService()).rejects.toMatch(refusal);
    await expect(createServiceRegistry(host().invoke).getCompanyService()).resolves.toBeDefined();
  });

  it("refuses a write path the host did not confirm with 1", async () => {
    const invoke = answeringInvoke(host().invoke, "app_sql_init", 0);
    await expect(createServiceRegistry(invoke).getCompanyService()).rejects.toThrow(
      /^AppSqlite foreign_keys expected 1, got 0$/,
    );
  });

  it("keeps one task engine until it is reset, then hands out the rebuilt one", async () => {
    const services = createServiceRegistry(host().invoke);
    const engine = await services.getTaskEngine();
    expect(await services.getTaskEngine()).toBe(engine);
    const rebuilt = await services.resetTaskEngine();
    expect(rebuilt).not.toBe(engine);
    expect(await services.getTaskEngine()).toBe(rebuilt);
  });

  it("chooses the executor each time it builds the engine, and tries again after a failed build", async () => {
    // The key store answers "configured" here; the switch in the settings row decides.
    let settingsReadFails = true;
    const failingOnce: Invoke = <T>(command: string, args?: Record<string, unknown>) => {
      if (settingsReadFails && String(args?.query).includes("FROM provider_settings")) {
        settingsReadFails = false;
        return Promise.reject("sql select failed: database is locked");
      }
      return host().invoke<T>(command, args);
    };
    const invoke = answeringInvoke(failingOnce, "provider_secret_status", {
      providerId: "openai",
      configured: true,
      maskedHint: "****abcd",
    });
    const services = createServiceRegistry(invoke);
    await expect(services.getTaskEngine()).rejects.toMatchObject({
      name: "ProviderSettingsStorageError",
      cause: "sql select failed: database is locked",
    });
    const switchedOff = await services.getTaskEngine();
    expect(switchedOff.executor.providerId).toBe("unavailable");

    const settings = await services.getProviderSettingsService();
    await settings.saveOpenAiSettings({ enabled: true });
    try {
      expect(await services.getTaskEngine()).toBe(switchedOff);
      const switchedOn = await services.resetTaskEngine();
      expect(switchedOn.executor.providerId).toBe("openai");
      expect(await services.getTaskEngine()).toBe(switchedOn);
    } finally {
      await settings.saveOpenAiSettings({ enabled: false });
    }
  });

  it("recovers the runs a closed page left moving without waiting for the provider settings or the key", async () => {
    const db = await createServiceRegistry(host().invoke).openAppDatabase();
    const records = runRecords(await storeRunOwner(db));
    await new SqliteTaskRepository(db).insertWorkOrderAndRunAtomic(records);
    // Neither the settings row nor the key store ever answers.
    const silent: Invoke = <T>(command: string, args?: Record<string, unknown>) =>
      command === "provider_secret_status" || String(args?.query).includes("FROM provider_settings")
        ? new Promise<T>(() => {})
        : host().invoke<T>(command, args);

    await createServiceRegistry(silent).recoverInterruptedOnStartup();
    const run = await new SqliteTaskRepository(db).getRun(records.run.workflowRunId);
    expect(run?.status).toBe("interrupted");
  });
});
