// Practice mode: fixed local templates instead of an AI call, so a beginner can walk the whole
// road for free before connecting a provider.
import { newJobId, type BeginnerJob, type GuidedSlot } from "../../../domain/guided";

export interface PracticeDraft {
  title: string;
  draft: string;
}

/** What the second employee's practice template and labels follow. */
export type SecondRoleKind = "sns_ops" | "editor" | "other";

export function secondRoleKind(roleKey: string | null | undefined): SecondRoleKind {
  if (roleKey === "sns_ops") return "sns_ops";
  if (roleKey?.includes("editor")) return "editor";
  return "other";
}

const themeOr = (theme: string) => theme.trim() || "未設定テーマ";
const requestOr = (instruction: string) => instruction.trim() || "（依頼文なし）";

export function practiceFirstDraft(theme: string, instruction: string): PracticeDraft {
  const n = themeOr(theme);
  const title = `【練習】${n}のはじめの一歩`;
  const lines = [
    "※練習モードの下書きです（課金なし）。",
    "",
    `# ${title}`,
    "",
    "## はじめに",
    `${n}について、これから発信していくための短い下書きです。`,
    "",
    "## 今回の依頼",
    requestOr(instruction),
    "",
    "## 本文案",
    "1. 読者の悩みに一言で寄り添う",
    "2. 今日からできる小さな行動を1つ書く",
    "3. 次の記事へのつなぎを書く",
  ];
  return { title, draft: lines.join("\n") };
}

export function practiceSecondDraft(
  kind: SecondRoleKind,
  theme: string,
  instruction: string,
): PracticeDraft {
  const r = themeOr(theme);
  const sns = kind === "sns_ops";
  const title = sns ? `【練習】${r}のSNS投稿案` : `【練習】${r}の編集メモ`;
  const body = sns
    ? [
        "## 投稿案（短文）",
        `1. つかみ：${r}で困っている人へ一言`,
        "2. 今日できる小さな一歩を1つ",
        "3. 続きはプロフィール／記事へ",
      ]
    : [
        "## 編集ポイント",
        "1. 冒頭を1文短くする",
        "2. 専門語をやさしい言い換えに",
        "3. 締めに次の行動を1つ置く",
      ];
  const lines = [
    sns ? "※練習モードの投稿案です（課金なし）。" : "※練習モードの編集メモです（課金なし）。",
    "",
    `# ${title}`,
    "",
    "## 依頼",
    requestOr(instruction),
    "",
    ...body,
  ];
  return { title, draft: lines.join("\n") };
}

export interface PracticeRequest {
  slot: GuidedSlot;
  companyId: string;
  agentName: string;
  theme: string;
  instruction: string;
  /** The second employee's kind; only the second slot uses it. */
  kind?: SecondRoleKind;
}

/** A new practice job for the slot (not yet stored). */
export function buildPracticeJob(request: PracticeRequest): BeginnerJob {
  const { slot, theme, instruction } = request;
  const { title, draft } =
    slot === "first"
      ? practiceFirstDraft(theme, instruction)
      : practiceSecondDraft(request.kind ?? "other", theme, instruction);
  return {
    jobId: newJobId(slot),
    companyId: request.companyId,
    agentName: request.agentName,
    theme: theme.trim(),
    instruction: instruction.trim(),
    title,
    draft,
    practice: true,
    phase: "working",
    createdAt: new Date().toISOString(),
  };
}
