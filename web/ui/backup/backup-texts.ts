// The owner's words for the host's backup rejections (a code, a colon, a blank and a detail).
import { errorText } from "../shell/shell-state";

export const MAX_BACKUP_MB = 64;

const UNCHANGED = "今のデータはそのままです。";

const RESTORE_TEXTS: Record<string, string> = {
  backup_too_large: `ファイルが大きすぎます（上限 ${MAX_BACKUP_MB} MB）。Wrenmoor で保存したバックアップファイルを選んでください。`,
  backup_empty: "ファイルが空です。Wrenmoor で保存したバックアップファイルを選んでください。",
  backup_not_database:
    "このファイルは Wrenmoor のバックアップではありません。拡張子が .wrenmoor-backup のファイルを選んでください。",
  backup_damaged:
    "ファイルが壊れているか、途中までしかありません。もう一度保存し直したファイルか、別のバックアップを選んでください。",
  backup_no_manifest:
    "このファイルは Wrenmoor のバックアップではありません（別のプログラムのデータです）。Wrenmoor で保存したファイルを選んでください。",
  backup_bad_manifest:
    "バックアップの情報が読み取れません。ファイルが書き換えられている可能性があります。別のバックアップを選んでください。",
  backup_newer_schema:
    "このバックアップは新しい版の Wrenmoor で作られています。アプリを最新版に更新してから復元してください。",
  backup_foreign_schema:
    "このバックアップはこのアプリの形式と合いません。Wrenmoor を最新版に更新するか、別のバックアップを選んでください。",
  backup_unknown_snapshot:
    "選んだ自動バックアップが見つかりません。画面を開き直して一覧から選んでください。",
};

const detail = (error: unknown) => (typeof error === "string" ? error : errorText(error));

function codeOf(error: unknown): string | null {
  if (typeof error !== "string") return null;
  const colon = error.indexOf(": ");
  return colon > 0 ? error.slice(0, colon) : null;
}

export function restoreErrorText(error: unknown): string {
  const known = RESTORE_TEXTS[codeOf(error) ?? ""];
  if (known) return `${known}${UNCHANGED}`;
  return `復元できませんでした。${UNCHANGED}時間をおいてもう一度試してください（詳細: ${detail(error)}）`;
}

export function saveErrorText(error: unknown): string {
  if (codeOf(error) === "backup_too_large") {
    return `データが上限（${MAX_BACKUP_MB} MB）を超えたため、ファイルにできませんでした。毎日の自動バックアップは引き続き作られます。`;
  }
  return `バックアップを保存できませんでした。時間をおいてもう一度試してください（詳細: ${detail(error)}）`;
}
