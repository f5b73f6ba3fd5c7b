import { afterEach, describe, expect, it, vi } from "vitest";
import type { AppSqlClient } from "../domain/shared";
import { createServiceRegistry } from "./composition-root";
import { fullDesignPatch } from "../test-support/design-fixture";
import { startHost, type TestHost } from "../test-support/host";
import { MemoryStorage } from "../test-support/memory-storage";
import {
  articleCompany,
  articleWorldPerFile,
  connectAi,
  queuedRun,
  runToApproval,
} from "../test-support/work-fixture";
import { readPageStorage, replacePageStorage } from "./page-storage";

const world = articleWorldPerFile();
const KEY = "sk-test-0123456789abcd";

let empty: TestHost | undefined;
afterEach(async () => {
  await empty?.stop();
  empty = undefined;
});

/** Every row of every table, in a fixed order, as the restored database must hold them. */
async function everyRow(db: AppSqlClient): Promise<Record<string, unknown[]>> {
  const tables = await db.select<{ name: string }>(
    "SELECT name FROM sqlite_schema WHERE type = 'table' AND name NOT LIKE 'sqlite_%' ORDER BY name",
  );
  const rows: Record<string, unknown[]> = {};
  for (const { name } of tables)
    rows[name] = await db.select(`SELECT * FROM "${name}" ORDER BY rowid`);
  return rows;
}

describe("a backup", () => {
  it("carries the whole company into an empty installation, without the key", async () => {
    const registry = world.services();
    await connectAi(registry);
    const company = await articleCompany(registry);
    const designs = await registry.getBusinessDesignService();
    const design = await designs.startOrResume(company.companyId);
    await designs.saveProgress(design.designId, company.companyId, fullDesignPatch());
    const engine = await registry.getTaskEngine();
    const run = await runToApproval(registry, company);
    const [approval] = await engine.getPendingApprovals(company.companyId);
    await engine.approve(approval!.approvalRequestId);
    await vi.waitFor(async () =>
      expect((await engine.getRun(run.workflowRunId))?.status).toBe("completed"),
    );
    const guided = await registry.getGuidedStore();
    await guided.writeJob("first", {
      jobId: "bjob_backup",
      companyId: company.companyId,
      agentName: "文章を書く人",
      theme: "朝のルーティン",
      instruction: "書いて",
      title: "朝のルーティン",
      draft: "仕上げた記事の本文",
      practice: false,
      phase: "working",
      createdAt: "2027-01-01T00:00:00.000Z",
    });
    await guided.keepDeliverable((await guided.approveJobLocally("first", company.companyId, ""))!);
    // A run still under way when the backup is made.
    const unfinished = await queuedRun(registry, company);
    const page = new MemoryStorage();
    page.setItem("uiTheme.v2", "parchment");
    page.setItem("wrenmoor.kept", JSON.stringify([{ title: "朝のルーティン", body: "本文" }]));

    const file = await registry.getBackupClient().create(readPageStorage(page));
    expect(file.fileName).toMatch(/^wrenmoor-\d{8}-\d{4}\.wrenmoor-backup$/);
    const text = Buffer.from(file.bytes).toString("latin1");
    expect(text.startsWith("SQLite format 3\0")).toBe(true);
    expect(text).not.toContain(KEY);
    expect(text).not.toContain("0123456789abcd");

    empty = await startHost({ ownSecretService: true });
    const restoredRegistry = createServiceRegistry(empty.invoke);
    const pageState = await restoredRegistry.getBackupClient().restoreFile(file.bytes);
    const newPage = new MemoryStorage();
    newPage.setItem("left.from.before", "1");
    replacePageStorage(pageState!, newPage);
    expect(readPageStorage(newPage)).toEqual(readPageStorage(page));

    const restored = await everyRow(await restoredRegistry.openAppDatabase());
    const original = await everyRow(await registry.openAppDatabase());
    expect(restored).toEqual(original);
    expect(restored.run_events!.length).toBeGreaterThan(0);
    expect(restored.companies).toHaveLength(1);
    const kept = await (
      await restoredRegistry.getGuidedStore()
    ).readDeliverables(company.companyId);
    expect(kept.map((item) => item.body)).toEqual(["仕上げた記事の本文"]);

    // The run that was under way comes back interrupted, ready to be resumed.
    const restoredEngine = await restoredRegistry.getTaskEngine();
    await restoredEngine.recoverInterruptedOnStartup();
    expect((await restoredEngine.getRun(unfinished.workflowRunId))?.status).toBe("interrupted");
    const settings = await restoredRegistry.getProviderSettingsService();
    expect((await settings.secretStatus("openai")).configured).toBe(false);
  });
});
