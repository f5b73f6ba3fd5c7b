// Backup and restore: the whole company saved as one file, put back from such a file or from one
// of the daily snapshots the host keeps. Reachable before any company exists, since a new
// computer starts from an empty installation.
import { useEffect, useState } from "react";
import "../../styles/work.css";
import "../../styles/backup.css";
import type { DailySnapshot, PageState } from "../../infra/backup-client";
import { useServices } from "../shell/services";
import { StatusBoxes, usePageActions } from "../shared/page-actions";
import { saveFile } from "../shared/save-file";
import { MAX_BACKUP_MB, restoreErrorText, saveErrorText } from "./backup-texts";
import { readPageStorage, replacePageStorage } from "../../infra/page-storage";

export const RESTORE_QUESTION =
  "今このアプリにある会社のデータ（会社・事業の考えかた・AI社員・仕事の手順・仕事の記録・成果物）と画面の設定を、バックアップの内容ですべて置き換えます。復元しますか？";

export interface BackupPageProps {
  /** After a restore: the page starts again over the restored data. */
  onRestored(): void;
  onBack(): void;
}

function snapshotLabel(snapshot: DailySnapshot): string {
  const when = snapshot.createdAt
    ? new Date(snapshot.createdAt).toLocaleString("ja-JP", {
        dateStyle: "medium",
        timeStyle: "short",
      })
    : snapshot.name;
  const companies = snapshot.companies.length > 0 ? `（${snapshot.companies.join("、")}）` : "";
  return `${when}${companies}`;
}

export default function BackupPage({ onRestored, onBack }: BackupPageProps) {
  const backups = useServices().getBackupClient();
  const saving = usePageActions(saveErrorText);
  const restoring = usePageActions(restoreErrorText);
  const busy = saving.busy || restoring.busy;
  const [file, setFile] = useState<File | null>(null);
  const [snapshots, setSnapshots] = useState<DailySnapshot[] | null>(null);

  useEffect(() => {
    void restoring.run(async () => {
      const listed = await backups.listSnapshots();
      if (restoring.isMounted()) setSnapshots(listed);
    });
    // Listed once when the page opens.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  const save = () =>
    saving.run(async () => {
      const made = await backups.create(readPageStorage());
      saveFile(made.fileName, made.bytes, "application/vnd.sqlite3");
      saving.setMessage(
        `「${made.fileName}」を保存しました。ダウンロードの保存先を確認してください。`,
      );
    });

  const restore = async (take: () => Promise<PageState | null>) => {
    if (!window.confirm(RESTORE_QUESTION)) return;
    const done = await restoring.run(async () => {
      const pageState = await take();
      if (pageState !== null) replacePageStorage(pageState);
    });
    if (done) onRestored();
  };

  const restoreFile = () => {
    if (!file) return;
    return restore(async () => backups.restoreFile(new Uint8Array(await file.arrayBuffer())));
  };

  return (
    <section className="tasks-page backup-page">
      <h2>バックアップと復元</h2>
      <p className="muted">
        会社・事業の考えかた・AI社員・仕事の手順・仕事の記録・成果物と画面の設定を、1つのファイルにまとめます。
        PCの故障や買い替えのときは、このファイルから元に戻せます。
      </p>
      <div className="work-card">
        <h3>保存する</h3>
        <p className="muted">仕事の実行中でも保存できます。今のデータは変わりません。</p>
        <button type="button" className="primary-cta" disabled={busy} onClick={() => void save()}>
          バックアップを保存
        </button>
        <StatusBoxes actions={saving} />
      </div>
      <div className="work-card">
        <h3>復元する</h3>
        <p className="backup-key-note">
          APIキーはバックアップに入りません。新しいPCに復元したときは、「AIをつなぐ」でキーをもう一度入れてください。
        </p>
        <label className="field">
          バックアップファイル
          {/* The browser's own picker names itself in the system's language; this one is always Japanese. */}
          <span className="backup-file-pick">
            <input
              type="file"
              className="backup-file-input"
              accept=".wrenmoor-backup"
              disabled={busy}
              onChange={(event) => setFile(event.target.files?.[0] ?? null)}
            />
            <span className="backup-file-button" aria-hidden="true">
              ファイルを選ぶ
            </span>
            <span className="muted">{file ? file.name : "まだ選んでいません"}</span>
          </span>
        </label>
        <p className="muted">
          Wrenmoor で保存したファイル（{MAX_BACKUP_MB} MB まで）を選んでください。
        </p>
        <button type="button" disabled={busy || !file} onClick={() => void restoreFile()}>
          バックアップから復元
        </button>
        <h3>毎日の自動バックアップ</h3>
        <p className="muted">その日はじめて起動したときに自動で保存し、新しい7日分を残します。</p>
        {snapshots === null ? null : snapshots.length === 0 ? (
          <p className="muted">まだありません。</p>
        ) : (
          <ul className="backup-snapshots">
            {snapshots.map((snapshot) => (
              <li key={snapshot.name}>
                <span>{snapshotLabel(snapshot)}</span>
                <button
                  type="button"
                  disabled={busy}
                  onClick={() => void restore(() => backups.restoreSnapshot(snapshot.name))}
                >
                  この時点に復元
                </button>
              </li>
            ))}
          </ul>
        )}
        <StatusBoxes actions={restoring} />
      </div>
      <div className="actions">
        <button type="button" onClick={onBack}>
          戻る
        </button>
      </div>
    </section>
  );
}
