// Small pieces the guided pages share.
import type { ReactNode } from "react";
import type { Inline } from "./state";
import { ownerFailureText } from "../shared/failure-text";

/** A line of text whose bold runs are the names the owner chose. */
export function Rich({ parts }: { parts: readonly Inline[] }) {
  return (
    <>
      {parts.map((part, index) =>
        typeof part === "string" ? part : <strong key={index}>{part.bold}</strong>,
      )}
    </>
  );
}

export function ErrorLine({ text }: { text: string | null }) {
  if (!text) return null;
  return (
    <p className="error" role="alert">
      {text}
    </p>
  );
}

/**
 * The draft as plain text: AI replies are never rendered as markup. A long draft scrolls inside
 * the pane, so the pane takes keyboard focus.
 */
export function DraftPane({ text }: { text: string }) {
  return (
    <pre className="practice-draft" tabIndex={0}>
      {text}
    </pre>
  );
}

/** A guided page's frame while what it shows is still being read. */
export function LoadingPanel({ id, heading }: { id: string; heading: string }) {
  return (
    <section className="company-panel beginner-home" aria-labelledby={id}>
      <h2 id={id}>{heading}</h2>
      <p className="muted">読み込み中…</p>
    </section>
  );
}

export function ButtonRow({ children }: { children: ReactNode }) {
  return <div className="guided-actions">{children}</div>;
}

/** A form's submit button, off while it saves, beside the way back home. */
export function SubmitOrHome({
  label,
  busy,
  onHome,
}: {
  label: string;
  busy: boolean;
  onHome(): void;
}) {
  return (
    <ButtonRow>
      <button type="submit" disabled={busy}>
        {label}
      </button>
      <button type="button" onClick={onHome}>
        ホームへ戻る
      </button>
    </ButtonRow>
  );
}

/** A failure's own message, or the page's fallback when it carries none. */
export function failureMessage(error: unknown, fallback = "予期しないエラーです"): string {
  return ownerFailureText(error, (other) =>
    other instanceof Error && other.message ? other.message : fallback,
  );
}
