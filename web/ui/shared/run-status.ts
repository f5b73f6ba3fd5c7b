// How the owner reads a run or node-run status, on every page that shows one.
const STATUS_LABELS: Record<string, string> = {
  queued: "待ち",
  running: "進行中",
  waiting_approval: "許可待ち",
  completed: "完了",
  failed: "失敗",
  interrupted: "中断",
  cancelled: "キャンセル",
  ready: "開始待ち",
  pending: "待機",
  skipped: "省略",
  waiting_input: "入力待ち",
};

/** A run or node-run status as the owner reads it; unknown values are shown as they are. */
export function statusLabel(status: string): string {
  return STATUS_LABELS[status] ?? status;
}
