// Today's estimate against the daily budget, and this month's, on the AI connection page.
import type { SpendSummary } from "../../domain/usage";
import { budgetNotice, costText, formatTokens, todayLine } from "./cost-texts";

export function SpendSummaryCard({
  summary,
  onThisComputer,
}: {
  summary: SpendSummary;
  /** The AI on this computer is the chosen connection: its work costs nothing. */
  onThisComputer: boolean;
}) {
  const { today, month, budgetUsd, state } = summary;
  const notice = budgetNotice(summary);
  return (
    <div className="work-card spend-card">
      <h3>AIの利用額（推定）</h3>
      <p className="spend-today">
        <strong>{todayLine(summary)}</strong>
      </p>
      {budgetUsd > 0 && (
        <progress
          className={`spend-bar spend-${state}`}
          max={budgetUsd}
          value={Math.min(today.costUsd, budgetUsd)}
          aria-label="本日の予算に対する推定利用額"
        />
      )}
      {notice && (
        <p className={state === "over" ? "error" : "spend-notice"} role="status">
          {notice}
        </p>
      )}
      <p>
        今月の推定利用額 {costText(month)}（トークン {formatTokens(month.tokens.totalTokens)}）
      </p>
      {onThisComputer ? (
        <p className="muted">
          いまは「この端末のAI」を使っています。料金はかからず、その分は $0
          として数えます（トークン数は残ります）。ここの金額は、OpenAI を使ったときの分の目安です。
        </p>
      ) : (
        <p className="muted">
          金額はトークン数と下の料金表から出した目安です。実際の請求額は OpenAI
          の管理画面で確かめてください。予算を超えても仕事は止まらず、実行前の確認でお知らせします。
        </p>
      )}
    </div>
  );
}
