import { describe, expect, it } from "vitest";
import {
  buildPracticeJob,
  practiceFirstDraft,
  practiceSecondDraft,
  secondRoleKind,
} from "./practice";

describe("practice drafts", () => {
  it("the first slot's template, line by line", () => {
    expect(practiceFirstDraft(" 副業 ", " 短く ")).toEqual({
      title: "【練習】副業のはじめの一歩",
      draft: [
        "※練習モードの下書きです（課金なし）。",
        "",
        "# 【練習】副業のはじめの一歩",
        "",
        "## はじめに",
        "副業について、これから発信していくための短い下書きです。",
        "",
        "## 今回の依頼",
        "短く",
        "",
        "## 本文案",
        "1. 読者の悩みに一言で寄り添う",
        "2. 今日からできる小さな行動を1つ書く",
        "3. 次の記事へのつなぎを書く",
      ].join("\n"),
    });
  });

  it("a blank theme and request get the stand-in words in title and body", () => {
    const { title, draft } = practiceFirstDraft(" \u3000", "\n");
    expect(title).toBe("【練習】未設定テーマのはじめの一歩");
    expect(draft).toContain("未設定テーマについて、");
    expect(draft.split("\n")[8]).toBe("（依頼文なし）");
  });

  it.each([
    ["sns_ops", "sns_ops"],
    ["article_editor", "editor"],
    ["sns_ops_v2", "other"],
    ["topic_researcher", "other"],
    [null, "other"],
  ] as const)("role key %j is kind %s", (roleKey, kind) => {
    expect(secondRoleKind(roleKey)).toBe(kind);
  });

  it.each([
    ["sns_ops", "【練習】朝活のSNS投稿案", "1. つかみ：朝活で困っている人へ一言"],
    ["editor", "【練習】朝活の編集メモ", "1. 冒頭を1文短くする"],
    ["other", "【練習】朝活の編集メモ", "## 編集ポイント"],
  ] as const)("the second slot's %s template", (kind, title, line) => {
    const draft = practiceSecondDraft(kind, "朝活", "頼む");
    expect(draft.title).toBe(title);
    expect(draft.draft.split("\n").slice(2, 6)).toEqual([`# ${title}`, "", "## 依頼", "頼む"]);
    expect(draft.draft.split("\n")).toContain(line);
  });

  it("a practice job is a working job with trimmed inputs and the slot's id prefix", () => {
    const job = buildPracticeJob({
      slot: "second",
      companyId: "cmp_1",
      agentName: "短い発信文を作る人",
      theme: " 朝活 ",
      instruction: " 投稿 ",
      kind: "sns_ops",
    });
    expect(job).toMatchObject({
      companyId: "cmp_1",
      theme: "朝活",
      instruction: "投稿",
      title: "【練習】朝活のSNS投稿案",
      practice: true,
      phase: "working",
    });
    expect(job.jobId).toMatch(/^bjob2_[0-9a-f-]{36}$/);
    expect(job.approvedAt).toBeUndefined();
  });
});
