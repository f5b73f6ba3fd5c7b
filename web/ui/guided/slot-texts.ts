// The texts in which the first and the second slot's pages differ.
import { statusLabel } from "../shared/run-status";
import type { GuidedSlot, SecondRoleKind } from "./state";

export const ROLE_LABEL: Record<SecondRoleKind, string> = {
  sns_ops: "短い発信文を作る人",
  editor: "文章を整える人",
  other: "2人目",
};

/** A run status as the owner reads it; a guided job that is only linked to its run says so. */
export const runStatusLabel = (status: string) =>
  status === "linked" ? "つながっています" : statusLabel(status);

export function prefilledRequest(slot: GuidedSlot, kind: SecondRoleKind, theme: string): string {
  const n = theme.trim();
  if (slot === "first") {
    return n
      ? `「${n}」について、初心者向けの短い記事の下書きを書いてください。`
      : "初心者向けの短い記事の下書きを書いてください。";
  }
  if (kind === "sns_ops") {
    return n
      ? `「${n}」について、初心者向けの短いSNS投稿案を3本分考えてください。`
      : "初心者向けの短いSNS投稿案を3本分考えてください。";
  }
  return n
    ? `「${n}」の下書きを読みやすく整える編集メモを書いてください。`
    : "下書きを読みやすく整える編集メモを書いてください。";
}

export const SLOT_TEXT = {
  first: {
    requestHeading: "1人目に仕事を頼む",
    approveHeading: "1人目の下書きを許可",
    keepHeading: "1人目の成果物を残す",
    approveLabel: "1人目の下書きを許可",
    noEmployeeLine: "AI社員がいません。先に採用してください。",
    noEmployeeSubmit: "先に「最初のAI社員をつくる」を完了してください。",
    realResult:
      "下の文章は本物のAI（OpenAI）の下書きです。課金が発生している可能性があります。次は「1人目の下書きを許可」へ。",
    localResult:
      "下の文章はこの端末のAIの下書きです（料金はかかりません）。次は「1人目の下書きを許可」へ。",
    practiceResult: "下の文章は練習モードの下書きです（課金なし）。",
    noJob: "まだ依頼がありません。先に「1人目に仕事を頼む」を完了してください。",
    realReview:
      "実AIの下書きです。「許可する」で編集の続き（追加課金の可能性あり）が進み、完成稿に近づきます。",
    localReview:
      "この端末のAIの下書きです。「許可する」で編集の続き（料金なし）が進み、完成稿に近づきます。",
    practiceReview: "練習モードの下書きです。ざっと読んで「許可する」を押してください。",
    notePlaceholder: "例: この方針でOK",
    notApproved: "先に「1人目の下書きを許可」まで完了してください。",
    keepLead: "許可した1人目の下書きを、あとから見返せる場所に残します。",
  },
  second: {
    requestHeading: "2人目に仕事を頼む",
    approveHeading: "2人目の成果を許可する",
    keepHeading: "2人目の成果物を残す",
    approveLabel: "2人目の成果を許可する",
    noEmployeeLine: "2人目がいません。先に採用してください。",
    noEmployeeSubmit: "先に2人目のAI社員を採用してください。",
    realResult: "実AIの下書きです。次は「2人目の成果を許可する」へ。",
    localResult: "この端末のAIの下書きです（料金なし）。次は「2人目の成果を許可する」へ。",
    practiceResult: "練習モードです（課金なし）。",
    noJob: "まだ2人目への依頼がありません。先に「2人目に仕事を頼む」を完了してください。",
    realReview: "実AIの下書きです。「許可する」で編集の続き（追加課金の可能性あり）が進みます。",
    localReview: "この端末のAIの下書きです。「許可する」で編集の続き（料金なし）が進みます。",
    practiceReview: "練習モードです。ざっと読んで「許可する」を押してください。",
    notePlaceholder: undefined,
    notApproved: "先に「2人目の成果を許可する」まで完了してください。",
    keepLead: "許可した2人目の成果を、あとから見返せる場所に残します。",
  },
} satisfies Record<GuidedSlot, Record<string, string | undefined>>;
