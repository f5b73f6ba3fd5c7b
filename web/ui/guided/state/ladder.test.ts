import { describe, expect, it } from "vitest";
import { ladderCard, type Inline, type LadderState } from "./ladder";

const none = { exists: false, approved: false, kept: false, practice: true };
const requested = { ...none, exists: true };
const approved = { ...requested, approved: true };
const kept = { ...approved, kept: true };
const agents = (n: number) =>
  Array.from({ length: n }, (_, i) => ({ displayName: i === 0 ? "書く人" : `社員${i + 1}` }));

const done: LadderState = {
  company: { name: "朝の会社" },
  theme: "朝活",
  agents: agents(2),
  firstJob: kept,
  secondJob: kept,
  officeSeen: true,
  providerEnabled: true,
  keyConfigured: true,
  resumableRunId: null,
  deliverableCount: 2,
  busy: false,
};

const flat = (line: Inline[]) =>
  line.map((part) => (typeof part === "string" ? part : part.bold)).join("");
const primaryLabels = (state: LadderState) =>
  ladderCard(state)
    .buttons.filter((b) => b.primary)
    .map((b) => b.label);

describe("the home ladder picks the first unmet step", () => {
  it.each<[number, Partial<LadderState>, string]>([
    [1, { company: null, agents: [] }, "会社をつくる"],
    [2, { theme: " \u3000" }, "発信テーマを決める"],
    [2, { theme: null }, "発信テーマを決める"],
    [3, { agents: [] }, "最初のAI社員をつくる"],
    [4, { firstJob: none, secondJob: none }, "1人目に仕事を頼む"],
    [5, { firstJob: requested, secondJob: none }, "1人目の下書きを許可"],
    [6, { firstJob: approved, secondJob: none }, "1人目の成果物を残す"],
    [7, { officeSeen: false }, "オフィスを見る"],
    [8, { agents: agents(1), secondJob: none }, "もう1人 AI社員を追加"],
    [9, { secondJob: none }, "2人目に仕事を頼む"],
    [10, { secondJob: requested }, "2人目の成果を許可する"],
    [11, { secondJob: approved }, "2人目の成果物を残す"],
    [12, { keyConfigured: false }, "AIをつなぐ"],
    [12, { providerEnabled: false }, "AIをつなぐ"],
    [13, {}, "成果物一覧"],
  ])("rung %i when %o", (rung, change, primary) => {
    const state = { ...done, ...change };
    expect(ladderCard(state).rung).toBe(rung);
    expect(primaryLabels(state)).toEqual([primary]);
  });

  it("a second job does not skip the first slot's steps", () => {
    expect(ladderCard({ ...done, firstJob: requested, secondJob: kept }).rung).toBe(5);
  });
});

describe("texts of the card", () => {
  it("status lines carry the owner's names in bold", () => {
    const card = ladderCard({ ...done, firstJob: none, secondJob: none });
    expect(card.statusLines).toEqual([
      [
        "会社「",
        { bold: "朝の会社" },
        "」",
        "／ テーマ「",
        { bold: "朝活" },
        "」",
        "／ 社員「",
        { bold: "書く人" },
        "」",
      ],
    ]);
    expect(card.goal).toBe(" 1人目のAI社員に仕事を1つ頼む。");
  });

  it.each([
    [true, "会社「朝の会社」／ 依頼済み（練習の下書きあり）"],
    [false, "会社「朝の会社」／ 依頼済み（実AIの下書きあり）"],
  ])("rung 5 tells a practice draft (%s) from a real one", (practice, line) => {
    const card = ladderCard({ ...done, firstJob: { ...requested, practice }, secondJob: none });
    expect(card.statusLines.map(flat)).toEqual([line]);
  });

  it("rung 1 states the goal in its status line and nothing else", () => {
    const card = ladderCard({ ...done, company: null });
    expect(card.statusLines.map(flat)).toEqual([
      "ゴール: 会社を1つ作る。",
      "他のメニューは、今は押さなくて大丈夫です。緑ボタンだけ押してください。",
    ]);
    expect(card.goal).toBeUndefined();
  });
});

describe("buttons that depend on the state", () => {
  const run = { resumableRunId: "run_1" };
  const labels = (state: LadderState) => ladderCard(state).buttons.map((b) => b.label);

  it.each([
    [
      "first job real-AI",
      { ...run, firstJob: { ...requested, practice: false }, secondJob: none },
      true,
    ],
    ["first job practice", { ...run, firstJob: requested, secondJob: none }, false],
    ["second job real-AI", { ...run, secondJob: { ...requested, practice: false } }, true],
    ["second job practice", { ...run, secondJob: requested }, false],
  ])(
    "a resumable run is offered on the approval rung only for a real-AI job (%s)",
    (_c, change, offered) => {
      const card = ladderCard({ ...done, ...change });
      const resume = card.buttons.find((b) => b.label === "止まっている仕事を続ける");
      expect(resume?.target).toEqual(offered ? { runId: "run_1" } : undefined);
    },
  );

  it.each([
    [2, {}, ["成果物一覧"], true, "社長AIに頼む"],
    [
      3,
      {},
      ["成果物一覧", "3人目以降に仕事を頼む（社長AI）"],
      true,
      "3人目以降に仕事を頼む（社長AI）",
    ],
    [
      5,
      {},
      ["成果物一覧", "3人目以降に仕事を頼む（社長AI）"],
      false,
      "3人目以降に仕事を頼む（社長AI）",
    ],
    [2, run, ["止まっている仕事を続ける"], true, "社長AIに頼む"],
    [2, { deliverableCount: 0 }, [], true, "社長AIに頼む"],
  ])("rung 13 with %i agents and %o", (n, change, primaries, canHire, ceo) => {
    const state = { ...done, agents: agents(n), ...change };
    expect(ladderCard(state).rung).toBe(13);
    expect(primaryLabels(state)).toEqual(primaries);
    expect(labels(state).includes("もう1人 AI社員を追加")).toBe(canHire);
    expect(labels(state)).toContain(ceo);
  });

  it("rung 12 lists the deliverables only when there are some", () => {
    const state = { ...done, keyConfigured: false };
    expect(labels(state)).toEqual(["AIをつなぐ", "成果物一覧", "オフィスを見る"]);
    expect(labels({ ...state, deliverableCount: 0 })).toEqual(["AIをつなぐ", "オフィスを見る"]);
  });

  it("while busy every button but founding the company is disabled", () => {
    const busy = (state: LadderState) =>
      ladderCard({ ...state, busy: true }).buttons.map((b) => b.disabled);
    expect(busy({ ...done, company: null })).toEqual([false]);
    expect(busy(done).every(Boolean)).toBe(true);
  });
});
