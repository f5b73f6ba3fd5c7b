// The guided records in the database of a real host: the one-time take-over of what older builds
// kept in the page's storage, and the rules of slots and kept texts.
import { beforeAll, describe, expect, it, vi } from "vitest";
import { connectAppDatabase } from "../../infra/app-database";
import { foundCompany } from "../../test-support/company-fixture";
import { hostPerFile } from "../../test-support/host";
import { MemoryStorage } from "../../test-support/memory-storage";
import { SqliteCompanyRepository } from "../company";
import type { AppSqlClient } from "../shared";
import {
  GUIDED_KEYS,
  GuidedStorageError,
  GuidedStore,
  SqliteGuidedRepository,
  withApproval,
  type BeginnerJob,
} from ".";

const host = hostPerFile();
let db: AppSqlClient;
let store: GuidedStore;

beforeAll(async () => {
  db = await connectAppDatabase(host().invoke);
  store = new GuidedStore(new SqliteGuidedRepository(db));
});

const company = () => foundCompany(new SqliteCompanyRepository(db));

function job(companyId: string, overrides: Partial<BeginnerJob> = {}): BeginnerJob {
  return {
    jobId: `bjob_${crypto.randomUUID()}`,
    companyId,
    agentName: "文章を書く人",
    theme: "副業",
    instruction: "書いて",
    title: "題",
    draft: "本文",
    practice: true,
    phase: "working",
    createdAt: "2026-01-01T00:00:00.000Z",
    ...overrides,
  };
}

function deliverable(companyId: string, id: string, jobId: string, savedAt: string) {
  return {
    deliverableId: id,
    companyId,
    jobId,
    title: `題 ${id}`,
    body: "本文",
    agentName: "書く人",
    theme: "副業",
    practice: false,
    savedAt,
  };
}

describe("the take-over of the page's storage", () => {
  it("keeps every good record beside broken and foreign ones, once", async () => {
    const companyId = await company();
    const storage = new MemoryStorage();
    const second = job(companyId, {
      jobId: "bjob2_real",
      practice: false,
      workflowRunId: "run_x",
      approvalRequestId: null,
      approvedAt: "2026-01-02T00:00:00.000Z",
      approvalNote: "OK",
    });
    storage.setItem(GUIDED_KEYS.job("first", companyId), "{not json");
    storage.setItem(GUIDED_KEYS.job("second", companyId), JSON.stringify(second));
    storage.setItem(
      GUIDED_KEYS.deliverables(companyId),
      JSON.stringify([
        deliverable(companyId, "bdel_new", "bjob_b", "2026-01-03T00:00:00.000Z"),
        { broken: true },
        "text",
        deliverable("cmp_other", "bdel_foreign", "bjob_c", "2026-01-03T00:00:00.000Z"),
        { ...deliverable(companyId, "bdel_nojob", "", "2026-01-02T00:00:00.000Z"), jobId: 5 },
        deliverable(companyId, "bdel_old", "bjob_a", "2026-01-01T00:00:00.000Z"),
      ]),
    );
    storage.setItem(GUIDED_KEYS.articleWorkflowId(companyId), "wf_article");

    expect(await store.importPageStorage(companyId, storage)).toBe(true);
    expect(await store.readJob("first", companyId)).toBeNull();
    expect(await store.readJob("second", companyId)).toEqual(second);
    expect((await store.readDeliverables(companyId)).map((item) => item.deliverableId)).toEqual([
      "bdel_new",
      "bdel_nojob",
      "bdel_old",
    ]);
    expect(await store.readArticleWorkflowId(companyId)).toBe("wf_article");

    // Later changes of the old keys are never read again.
    storage.setItem(GUIDED_KEYS.job("first", companyId), JSON.stringify(job(companyId)));
    expect(await store.importPageStorage(companyId, storage)).toBe(false);
    expect(await store.readJob("first", companyId)).toBeNull();
    expect(storage.getItem(GUIDED_KEYS.job("second", companyId))).not.toBeNull();
  });

  it("a storage the browser refuses, or a company with nothing stored, imports nothing", async () => {
    const refused = await company();
    const storage = new MemoryStorage();
    vi.spyOn(storage, "getItem").mockImplementation(() => {
      throw new Error("denied");
    });
    expect(await store.importPageStorage(refused, storage)).toBe(true);
    expect(await store.readDeliverables(refused)).toEqual([]);
    const empty = await company();
    expect(await store.importPageStorage(empty, null)).toBe(true);
    expect(await store.importPageStorage(empty, null)).toBe(false);
  });

  it("leaves records the database already holds as they are", async () => {
    const companyId = await company();
    const current = job(companyId, { title: "データベースの題" });
    await store.writeJob("first", current);
    const storage = new MemoryStorage();
    storage.setItem(
      GUIDED_KEYS.job("first", companyId),
      JSON.stringify({ ...job(companyId), title: "古い題" }),
    );
    await store.importPageStorage(companyId, storage);
    expect((await store.readJob("first", companyId))?.title).toBe("データベースの題");
  });
});

describe("slots and kept texts", () => {
  it("a new request replaces the slot's job; the other slot and company stay apart", async () => {
    const companyId = await company();
    const other = await company();
    await store.writeJob("first", job(companyId, { title: "一つ目" }));
    const replacing = job(companyId, { title: "二つ目" });
    await store.writeJob("first", replacing);
    await store.writeJob("second", job(other, { jobId: "bjob2_elsewhere" }));
    expect(await store.readJob("first", companyId)).toEqual(replacing);
    expect(await store.readJob("second", companyId)).toBeNull();
  });

  it("opening the approve page moves only a working job to waiting for review", async () => {
    const companyId = await company();
    await store.writeJob("first", job(companyId));
    expect((await store.markJobWaitingReview("first", companyId))?.phase).toBe("waiting_review");
    const approved = await store.approveJobLocally("first", companyId, "  よし ");
    expect(approved).toMatchObject({ approvalNote: "よし", phase: "waiting_review" });
    expect(await store.markJobWaitingReview("first", companyId)).toEqual(approved);
    expect(await store.approveJobLocally("second", companyId, "")).toBeNull();
  });

  it("keeps a job once, lists newest first and deletes one", async () => {
    const companyId = await company();
    const first = withApproval(job(companyId), "");
    const kept = await store.keepDeliverable(first);
    expect(await store.keepDeliverable(first)).toEqual(kept);
    const later = await store.keepDeliverable(withApproval(job(companyId), ""));
    expect(await store.readDeliverables(companyId)).toEqual([later, kept]);
    expect(await store.deleteDeliverable(companyId, later.deliverableId)).toEqual([kept]);
  });

  it("a job recorded into a caller's batch lands with the article workflow, or not at all", async () => {
    const companyId = await company();
    const first = job(companyId);
    const record = (recorded: BeginnerJob, workflowId: string) =>
      db.runInTransaction((tx) => store.recordJob(tx, "first", recorded, workflowId));
    await record(first, "wf_article");
    expect(await store.readJob("first", companyId)).toEqual(first);
    expect(await store.readArticleWorkflowId(companyId)).toBe("wf_article");

    await db.execute(
      "CREATE TRIGGER refuse_article_workflow BEFORE UPDATE ON guided_article_workflows BEGIN SELECT RAISE(ABORT, 'refused by test'); END",
    );
    try {
      await expect(record(job(companyId), "wf_other")).rejects.toThrow(/refused by test/);
    } finally {
      await db.execute("DROP TRIGGER refuse_article_workflow");
    }
    expect(await store.readJob("first", companyId)).toEqual(first);
    expect(await store.readArticleWorkflowId(companyId)).toBe("wf_article");
  });

  it("a write the database refuses fails with its own error and stores nothing", async () => {
    const refused = job("cmp_missing");
    await expect(store.writeJob("first", refused)).rejects.toBeInstanceOf(GuidedStorageError);
    await expect(store.keepDeliverable(refused)).rejects.toBeInstanceOf(GuidedStorageError);
    expect(await store.readJob("first", "cmp_missing")).toBeNull();
  });
});
