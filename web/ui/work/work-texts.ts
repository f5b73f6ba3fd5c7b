// Labels and value formats shared by the work, run and approval pages.
import type { ApprovalStatus, RunStatus } from "../../domain/engine";
import { ownerFailureText, recordedFailureText } from "../shared/failure-text";

const APPROVAL_LABELS: Record<ApprovalStatus, string> = {
  pending: "待ち",
  approved: "許可済み",
  rejected: "却下",
  cancelled: "取り消し",
};

export function approvalStatusLabel(status: ApprovalStatus): string {
  return APPROVAL_LABELS[status] ?? status;
}

const CANCELABLE: readonly RunStatus[] = [
  "queued",
  "running",
  "waiting_input",
  "waiting_approval",
  "interrupted",
];

export function canCancel(status: RunStatus): boolean {
  return CANCELABLE.includes(status);
}

/** A node id or node type as a short Japanese word, guessed from the words it contains. */
export function nodeLabel(value: string): string {
  const v = value.toLowerCase();
  if (v.includes("start")) return "開始";
  if (v.includes("writer") || v.includes("draft")) return "下書き";
  if (v.includes("human") || v.includes("approval") || v.includes("ha")) return "許可";
  if (v.includes("editor")) return "編集";
  if (v.includes("end")) return "終了";
  if (v.includes("agent")) return "AI工程";
  return value;
}

export function formatTime(iso: string): string {
  const time = new Date(iso);
  return Number.isNaN(time.getTime()) ? iso : time.toLocaleString("ja-JP");
}

/** JSON indented by two spaces, or plain text when the value cannot be serialised. */
export function formatJson(value: unknown): string {
  try {
    return JSON.stringify(value, null, 2) ?? String(value);
  } catch {
    return String(value);
  }
}

/** The failure pair of a run: code and the owner's text, or a dash when there is neither. */
export function failureText(item: { failureCode: string | null; failureMessage: string | null }) {
  const said = recordedFailureText(item);
  const code = item.failureCode && said !== item.failureCode ? item.failureCode : "";
  return `${code} ${said ?? ""}`.trim() || "—";
}

/** The CEO and AI connection pages show any rejection value as text. */
export function rejectionText(error: unknown): string {
  return ownerFailureText(error, (other) =>
    other instanceof Error ? other.message : String(other),
  );
}
