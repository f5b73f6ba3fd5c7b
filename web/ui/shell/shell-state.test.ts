import { describe, expect, it } from "vitest";
import {
  EMPTY_GUIDED,
  errorText,
  firstResumableRun,
  resumeView,
  withGuidedJob,
  type GuidedSlotState,
} from "./shell-state";

const job = { jobId: "bjob_1" };
const approved = { jobId: "bjob_1", approvedAt: "2026-01-01T00:00:00.000Z" };

describe("a guided job resumes where it stands", () => {
  it.each<[string, GuidedSlotState, string, string]>([
    [
      "no job",
      { job: null, approved: false, deliverableKept: false },
      "requestFirst",
      "requestSecond",
    ],
    [
      "waiting for approval",
      { job, approved: false, deliverableKept: false },
      "approveFirst",
      "approveSecond",
    ],
    [
      "approved, not kept",
      { job: approved, approved: true, deliverableKept: false },
      "saveDeliverable",
      "saveSecondDeliverable",
    ],
    [
      "approved and kept",
      { job: approved, approved: true, deliverableKept: true },
      "requestFirst",
      "requestSecond",
    ],
  ])("%s", (_, state, first, second) => {
    expect(resumeView("first", state)).toBe(first);
    expect(resumeView("second", state)).toBe(second);
  });
});

describe("the resumable run", () => {
  it("is the first listed run that has not ended", () => {
    const runs = [
      { workflowRunId: "run_a", status: "completed" },
      { workflowRunId: "run_b", status: "failed" },
      { workflowRunId: "run_c", status: "interrupted" },
      { workflowRunId: "run_d", status: "waiting_approval" },
    ];
    expect(firstResumableRun(runs)).toBe("run_c");
    expect(firstResumableRun(runs.slice(0, 2))).toBeNull();
  });
});

describe("a job handed over by a page", () => {
  const kept = {
    ...EMPTY_GUIDED,
    first: { job: approved, approved: true, deliverableKept: true },
  };

  it.each([
    ["a new request waits for approval", { jobId: "bjob_2" }, false, false, "approveFirst"],
    ["the same job approved keeps its deliverable", approved, true, true, "requestFirst"],
  ])("%s", (_, job, isApproved, isKept, resumesAt) => {
    const next = withGuidedJob(kept, "first", job);
    expect(next.first).toEqual({ job, approved: isApproved, deliverableKept: isKept });
    expect(resumeView("first", next.first)).toBe(resumesAt);
    expect(next.second).toBe(kept.second);
  });
});

describe("a fault of the machine is told in Japanese with what to do", () => {
  it.each([
    ["sql execute failed: database or disk is full — query: INSERT …", "ディスクの空きが足りない"],
    ["sql execute failed: attempt to write a readonly database — query: …", "書き込み許可"],
    [
      "begin transaction: the database file was moved or removed while the app was running",
      "元の場所に戻して",
    ],
  ])("%s", (message, told) => {
    const text = errorText(new Error(message));
    expect(text).toContain(told);
    expect(text).toContain("保存できませんでした");
  });

  it("leaves other failures as they are", () => {
    expect(errorText(new Error("関係のない失敗"))).toBe("関係のない失敗");
  });
});
