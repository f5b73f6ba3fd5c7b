import { describe, expect, it } from "vitest";
import type { BeginnerDeliverable, BeginnerJob } from "../guided/state";
import { deriveOfficeScene, officeMessage, type OfficeInputs } from "./office-scene";

const writer = { displayName: "ライター太郎", roleKey: "writer" };
const editor = { displayName: "編集花子", roleKey: "article_editor" };

function job(jobId: string, overrides: Partial<BeginnerJob> = {}): BeginnerJob {
  return {
    jobId,
    companyId: "cmp_1",
    agentName: "ライター太郎",
    theme: "副業",
    instruction: "書いて",
    title: `題-${jobId}`,
    draft: "本文",
    practice: true,
    phase: "working",
    createdAt: "2026-01-01T00:00:00.000Z",
    ...overrides,
  };
}

function kept(jobId: string, title: string): BeginnerDeliverable {
  return {
    deliverableId: `bdel_${jobId}`,
    companyId: "cmp_1",
    jobId,
    title,
    body: "本文",
    agentName: "ライター太郎",
    theme: "副業",
    practice: true,
    savedAt: "2026-01-02T00:00:00.000Z",
  };
}

const scene = (inputs: Partial<OfficeInputs<typeof writer>>) =>
  deriveOfficeScene({
    agents: [writer, editor],
    firstJob: null,
    secondJob: null,
    deliverables: [],
    ...inputs,
  });

const approved = { approvedAt: "2026-01-01T01:00:00.000Z", phase: "waiting_review" } as const;

describe("seat states", () => {
  it.each([
    ["no agents: both seats empty", { agents: [] }, "empty", "empty"],
    ["no jobs: both idle", {}, "idle", "idle"],
    ["a working job", { firstJob: job("j1"), secondJob: job("j2") }, "working", "working"],
    [
      "a job waiting for review",
      {
        firstJob: job("j1", { phase: "waiting_review" }),
        secondJob: job("j2", { phase: "waiting_review" }),
      },
      "waiting",
      "waiting",
    ],
    [
      "an approved job",
      { firstJob: job("j1", approved), secondJob: job("j2", approved) },
      "done",
      "done",
    ],
    [
      "a kept deliverable with no current first job makes desk 1 done",
      { deliverables: [kept("old", "昔の記事")] },
      "done",
      "idle",
    ],
    [
      "the second seat is done only by its own job's deliverable",
      { secondJob: job("j2", { phase: "waiting_review" }), deliverables: [kept("j1", "一つ目")] },
      "done",
      "waiting",
    ],
    [
      "the second job's deliverable finishes desk 2",
      { secondJob: job("j2", { phase: "waiting_review" }), deliverables: [kept("j2", "二つ目")] },
      "done",
      "done",
    ],
  ])("%s", (_case, inputs, first, second) => {
    const { writer: w, second: s } = scene(inputs);
    expect([w.state, s.state]).toEqual([first, second]);
  });
});

describe("message window", () => {
  it("names the newest deliverable when the first job has none", () => {
    const office = scene({
      firstJob: job("j3", { phase: "waiting_review" }),
      deliverables: [kept("j2", "新しい記事"), kept("j1", "古い記事")],
    });
    expect(officeMessage(office, { writer: "desk", second: "desk" })).toBe(
      "ライター太郎（文章を書く人）: 任務完了 — ライター太郎は机の横に立ち、成果物「新しい記事」を残した。社長は中央奥の机に座っている。" +
        " ／ 編集花子（文章を整える人）: 待機中 — 編集花子は机の横に立ち、次の依頼を待っている。",
    );
  });

  it.each([
    ["toCeo", "ライター太郎が後ろを向いて中央奥の社長の机へ歩いている…"],
    ["atCeo", "ライター太郎が社長の机の前で報告している。"],
    ["toDesk", "ライター太郎が席へ戻っている…"],
    ["desk", "ライター太郎が社長へ報告中。「提出のようすを見る」で移動を再生できる。"],
  ] as const)("a waiting writer in phase %s", (phase, narration) => {
    const office = scene({ agents: [writer], firstJob: job("j1", { phase: "waiting_review" }) });
    expect(officeMessage(office, { writer: phase, second: "desk" })).toBe(
      `ライター太郎（文章を書く人）: 確認待ち — ${narration}`,
    );
  });

  it.each([
    ["without a writer", [], "まだ机に立つAI社員がいません。"],
    [
      "an approved second with no deliverable, and no writer",
      [editor],
      "まだ机に立つAI社員がいません。 ／ 編集花子（文章を整える人）: 任務完了 — 編集花子は机の横に立っている。下書きは許可済みだ。",
    ],
  ])("%s", (_case, agents, text) => {
    const office = scene({ agents, secondJob: job("j2", approved) });
    expect(officeMessage(office, { writer: "desk", second: "desk" })).toBe(text);
  });
});
