// The kept texts: read them again, copy them out or save them as text files, delete them.
import { useCallback, useEffect, useRef, useState } from "react";
import { deliverableFileName, deliverableText, type BeginnerDeliverable } from "./state";
import { DraftPane, ErrorLine, failureMessage } from "./page-parts";
import { useLoadOnOpen } from "./use-load-on-open";
import { saveFile } from "../shared/save-file";
import { useServices } from "../shell/services";
import { useLookWords } from "../shell/look-words";

export interface DeliverablesListPageProps {
  companyId: string;
  onBack(): void;
}

export default function DeliverablesListPage({ companyId, onBack }: DeliverablesListPageProps) {
  const services = useServices();
  const say = useLookWords();
  const [items, setItems] = useState<BeginnerDeliverable[] | null>(null);
  const [selectedId, setSelectedId] = useState<string | null>(null);
  const [copied, setCopied] = useState(false);
  const [message, setMessage] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  // Once a text went out (copied or saved), the way on is the primary button.
  const [takenOut, setTakenOut] = useState(false);
  const loadItems = useCallback(
    async () => (await services.getGuidedStore()).readDeliverables(companyId),
    [services, companyId],
  );
  useLoadOnOpen(loadItems, (outcome) => {
    if (outcome.ok) {
      setItems(outcome.value);
      setSelectedId(outcome.value[0]?.deliverableId ?? null);
    } else {
      setItems([]);
      setError(failureMessage(outcome.failure, "読み込みに失敗しました"));
    }
  });
  const timers = useRef<number[]>([]);
  const selected = items?.find((item) => item.deliverableId === selectedId) ?? null;

  useEffect(() => () => timers.current.forEach((timer) => clearTimeout(timer)), []);
  const later = (ms: number, action: () => void) => {
    timers.current.push(window.setTimeout(action, ms));
  };

  const select = (id: string | null) => {
    setSelectedId(id);
    setCopied(false);
    setMessage(null);
  };

  const copy = async (item: BeginnerDeliverable) => {
    try {
      await navigator.clipboard.writeText(deliverableText(item));
      setCopied(true);
      setTakenOut(true);
      later(2000, () => setCopied(false));
    } catch {
      setCopied(false);
      window.alert("コピーに失敗しました。本文を選択して手動でコピーしてください。");
    }
  };

  const save = (item: BeginnerDeliverable) => {
    saveFile(
      deliverableFileName(item.title),
      `${deliverableText(item)}\n`,
      "text/plain;charset=utf-8",
    );
    setMessage("テキストファイルを保存しました");
    setTakenOut(true);
    later(2500, () => setMessage(null));
  };

  const remove = async (item: BeginnerDeliverable) => {
    if (!window.confirm(`「${item.title}」を成果物一覧から削除しますか？`)) return;
    try {
      const store = await services.getGuidedStore();
      const rest = await store.deleteDeliverable(companyId, item.deliverableId);
      setItems(rest);
      select(rest[0]?.deliverableId ?? null);
    } catch (failure) {
      setError(failureMessage(failure, "削除に失敗しました"));
    }
  };

  return (
    <section className="company-panel beginner-home" aria-labelledby="deliverables-heading">
      <h2 id="deliverables-heading">成果物一覧</h2>
      <p className="muted">
        残した文章を見返し、「文章をコピー」または「テキストファイルで保存」して外に出します。
      </p>
      <div className="now-card deliverables-outside">
        <h3>ここから収益につなげる（アプリの外）</h3>
        <ol>
          <li>下の文章をコピー／保存する</li>
          <li>note・ブログ・SNS・メルマガなどに貼って公開する</li>
          <li>読者向けに無料案内や有料コンテンツ・紹介リンクを置く</li>
        </ol>
        <p className="muted">
          公開や決済の受け取り自体は、このアプリの外（あなたの媒体・販売ページ）で行います。アプリは下書き〜許可〜成果物までが完成範囲です。
        </p>
      </div>
      <ErrorLine text={error} />
      {items === null ? (
        <p className="muted">読み込み中…</p>
      ) : items.length === 0 ? (
        <p className="muted">
          {say(
            "まだ成果物がありません。ホームの緑ボタンで「1人目の成果物を残す」または「2人目の成果物を残す」まで進めてください。",
          )}
        </p>
      ) : (
        <div className="deliverables-layout">
          <ul className="deliverables-list" aria-label="成果物">
            {items.map((item) => (
              <li key={item.deliverableId}>
                <button
                  type="button"
                  className={item.deliverableId === selectedId ? "is-selected" : undefined}
                  aria-pressed={item.deliverableId === selectedId}
                  onClick={() => select(item.deliverableId)}
                >
                  <strong>{item.title}</strong>
                  <span>
                    {item.agentName}
                    {item.practice ? " ／ 練習" : " ／ 実AI"}
                  </span>
                </button>
              </li>
            ))}
          </ul>
          {selected && (
            <div className="deliverable-detail">
              <p>
                タイトル: <strong>{selected.title}</strong>
              </p>
              <p className="muted">
                担当: {selected.agentName}
                {selected.practice ? " ／ 練習モードの成果" : " ／ 実AIの成果"}
              </p>
              <DraftPane text={selected.body} />
              {message && (
                <p className="ok-msg" role="status">
                  {message}
                </p>
              )}
              <div className="guided-actions">
                <button
                  type="button"
                  className={takenOut ? undefined : "primary-cta"}
                  onClick={() => void copy(selected)}
                >
                  {copied ? "コピーしました" : "文章をコピー"}
                </button>
                <button type="button" onClick={() => save(selected)}>
                  テキストファイルで保存
                </button>
                <button type="button" onClick={() => void remove(selected)}>
                  この成果物を削除
                </button>
              </div>
            </div>
          )}
        </div>
      )}
      <div className="guided-actions">
        <button
          type="button"
          className={takenOut || items?.length === 0 ? "primary-cta" : undefined}
          onClick={onBack}
        >
          ホームへ戻る
        </button>
      </div>
    </section>
  );
}
