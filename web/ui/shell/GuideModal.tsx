import { Modal } from "./Modal";
import { useLookWords } from "./look-words";

export function GuideModal({ onClose }: { onClose(): void }) {
  const say = useLookWords();
  return (
    <Modal title="使い方" onClose={onClose}>
      <p>
        このアプリは、情報発信の下書きをAI社員に作らせ、あなたが許可し、残した文章を
        外に出すところまでが<strong>完成範囲</strong>です。
      </p>
      <h3>基本の進め方</h3>
      <ol>
        <li>
          ホームの<strong>{say("緑のボタン")}だけ</strong>を押す（迷ったらホームに戻る）
        </li>
        <li>発信テーマ → AI社員 → 仕事（頼む→許可→残す）→ オフィス確認 → もう1人追加も同じ流れ</li>
        <li>「成果物一覧」でコピー／保存 → note・ブログ・SNSなどに貼る → 読者へ案内して収益化</li>
      </ol>
      <h3>社員の増やし方</h3>
      <ul>
        <li>ホームの「もう1人 AI社員を追加」（または「やり直し」の同じ項目）</li>
        <li>役割を選んで「採用する」（呼び名がオフィスにも出ます）</li>
        <li>
          {say("2人目までは緑ボタンで仕事まで進めます。3人目以降の追加依頼は「社長AIに頼む」から")}
        </li>
      </ul>
      <h3>収益化について</h3>
      <p>
        決済・公開・アフィリエイト投稿の自動化は<strong>この版には含みません</strong>
        （未実装ではなく、販売v1の範囲外です）。
        アプリで作った文章を、あなたの媒体で公開・販売するのがいちばん短い道です。
      </p>
      <p className="muted">
        「やり直し」「その他の機能」は、もう一度やりたいときや細かい設定用です。普段は触らなくて大丈夫です。
      </p>
    </Modal>
  );
}
