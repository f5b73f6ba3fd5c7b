import { describe, expect, it, vi } from "vitest";
import { memoryStoragePerFile } from "../../../test-support/memory-storage";
import {
  approveJobLocally,
  deleteDeliverable,
  initialWriterMode,
  keepDeliverable,
  markJobWaitingReview,
  readBeginnerJob,
  readDeliverables,
  readWriterMode,
  writeBeginnerJob,
  writeWriterMode,
} from "./guided-store";
import { GUIDED_KEYS, isJobWorking, type BeginnerJob } from "./records";

const COMPANY = "cmp_a";

function job(overrides: Partial<BeginnerJob> = {}): BeginnerJob {
  return {
    jobId: "bjob_1",
    companyId: COMPANY,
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

const localStorage = memoryStoragePerFile();

describe("reading a job treats broken or foreign records as absent", () => {
  it.each([
    ["nothing stored", null],
    ["text that is not JSON", "{not json"],
    ["JSON null", "null"],
    ["a number", "42"],
    ["an array", JSON.stringify([job()])],
    ["a record without jobId", JSON.stringify({ ...job(), jobId: undefined })],
    ["a record with an empty jobId", JSON.stringify({ ...job(), jobId: "" })],
    ["a record with a numeric jobId", JSON.stringify({ ...job(), jobId: 7 })],
    ["another company's record", JSON.stringify(job({ companyId: "cmp_b" }))],
  ])("%s", (_case, stored) => {
    if (stored !== null) localStorage.setItem(GUIDED_KEYS.job("first", COMPANY), stored);
    expect(readBeginnerJob("first", COMPANY)).toBeNull();
  });

  it("a storage that throws on read gives none", () => {
    const getItem = vi.spyOn(localStorage, "getItem").mockImplementation(() => {
      throw new Error("denied");
    });
    try {
      expect(readBeginnerJob("first", COMPANY)).toBeNull();
      expect(readDeliverables(COMPANY)).toEqual([]);
      expect(readWriterMode()).toBeNull();
    } finally {
      getItem.mockRestore();
    }
  });
});

describe("reading a job normalises what it keeps", () => {
  it.each([
    ["missing", undefined, true],
    ["exactly false", false, false],
    ["the text false", "false", true],
    ["zero", 0, true],
  ])("practice %s reads as %s", (_case, practice, expected) => {
    localStorage.setItem(GUIDED_KEYS.job("first", COMPANY), JSON.stringify({ ...job(), practice }));
    expect(readBeginnerJob("first", COMPANY)?.practice).toBe(expected);
  });

  it("fields of the wrong type read as empty text so pages never break on them", () => {
    localStorage.setItem(
      GUIDED_KEYS.job("first", COMPANY),
      JSON.stringify({ jobId: "bjob_x", companyId: COMPANY, draft: 12, title: null }),
    );
    expect(readBeginnerJob("first", COMPANY)).toMatchObject({
      draft: "",
      title: "",
      phase: "working",
    });
  });

  it("the slots are stored apart", () => {
    writeBeginnerJob("second", job({ jobId: "bjob2_1" }));
    expect(readBeginnerJob("first", COMPANY)).toBeNull();
    expect(readBeginnerJob("second", COMPANY)?.jobId).toBe("bjob2_1");
  });
});

describe("review and local approval", () => {
  it("opening the approve page moves a working job to waiting, once", () => {
    writeBeginnerJob("first", job());
    expect(isJobWorking(readBeginnerJob("first", COMPANY))).toBe(true);
    expect(markJobWaitingReview("first", COMPANY)?.phase).toBe("waiting_review");
    expect(readBeginnerJob("first", COMPANY)?.phase).toBe("waiting_review");
  });

  it("an approved job is left as it is", () => {
    const approved = job({ approvedAt: "2026-01-02T00:00:00.000Z" });
    writeBeginnerJob("first", approved);
    expect(markJobWaitingReview("first", COMPANY)).toEqual(approved);
  });

  it.each([
    ["  よし  ", "よし"],
    [" \u3000 ", null],
  ])("approving with the note %j stores %j", (note, stored) => {
    writeBeginnerJob("first", job());
    const approved = approveJobLocally("first", COMPANY, note);
    expect(approved).toMatchObject({ phase: "waiting_review", approvalNote: stored });
    expect(approved?.approvedAt).toMatch(/Z$/);
    expect(readBeginnerJob("first", COMPANY)).toEqual(approved);
  });

  it("approving without a job gives none and stores nothing", () => {
    expect(approveJobLocally("first", COMPANY, "")).toBeNull();
    expect(localStorage.length).toBe(0);
  });
});

describe("deliverables", () => {
  it.each([
    [
      "an object instead of a list",
      JSON.stringify({ deliverableId: "bdel_1", companyId: COMPANY }),
    ],
    ["text that is not JSON", "["],
  ])("%s reads as an empty list", (_case, stored) => {
    localStorage.setItem(GUIDED_KEYS.deliverables(COMPANY), stored);
    expect(readDeliverables(COMPANY)).toEqual([]);
  });

  it("keeps only this company's entries that have an id", () => {
    const entry = { deliverableId: "bdel_ok", companyId: COMPANY, jobId: "bjob_1", title: "t" };
    localStorage.setItem(
      GUIDED_KEYS.deliverables(COMPANY),
      JSON.stringify([
        entry,
        { ...entry, deliverableId: "bdel_other", companyId: "cmp_b" },
        { ...entry, deliverableId: undefined },
        null,
        "bdel_text",
      ]),
    );
    expect(readDeliverables(COMPANY).map((item) => item.deliverableId)).toEqual(["bdel_ok"]);
  });

  it("keeping a job twice yields one deliverable, newest first across jobs", () => {
    const first = keepDeliverable(job({ practice: false }));
    expect(keepDeliverable(job())).toEqual(first);
    expect(first).toMatchObject({ body: "本文", title: "題", practice: false, jobId: "bjob_1" });
    expect(first.deliverableId).toMatch(/^bdel_/);
    const second = keepDeliverable(job({ jobId: "bjob2_9" }));
    expect(readDeliverables(COMPANY)).toEqual([second, first]);
  });

  it("deleting removes only the named entry", () => {
    const a = keepDeliverable(job({ jobId: "bjob_a" }));
    const b = keepDeliverable(job({ jobId: "bjob_b" }));
    expect(deleteDeliverable(COMPANY, b.deliverableId)).toEqual([a]);
    expect(readDeliverables(COMPANY)).toEqual([a]);
  });
});

describe("writer mode", () => {
  it.each([
    [null, true, "real"],
    [null, false, "practice"],
    ["practice", true, "practice"],
    ["real", false, "real"],
    ["REAL", false, "practice"],
  ])("stored %j with the AI ready=%s opens in %s", (stored, ready, expected) => {
    if (stored) localStorage.setItem(GUIDED_KEYS.writerMode, stored);
    expect(initialWriterMode(ready)).toBe(expected);
  });

  it("is one value for every company", () => {
    writeWriterMode("real");
    expect(localStorage.getItem("wrenmoor.beginner.writerMode.v1")).toBe("real");
    expect(readWriterMode()).toBe("real");
  });
});
