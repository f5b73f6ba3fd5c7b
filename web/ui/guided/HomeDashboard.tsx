// The home screen: one card with the single next step and its green button.
import type { ReactNode } from "react";
import { ladderCard, type LadderState, type LadderTarget, type LadderView } from "./state";
import { Rich } from "./page-parts";
import { useLookWords } from "../shell/look-words";

export interface HomeDashboardProps {
  state: LadderState;
  onGo(view: LadderView): void;
  onOpenRun(runId: string): void;
  /** Shown below the card (the office companion preferences). */
  children?: ReactNode;
}

export default function HomeDashboard({ state, onGo, onOpenRun, children }: HomeDashboardProps) {
  const card = ladderCard(state);
  const say = useLookWords();
  const follow = (target: LadderTarget) =>
    "runId" in target ? onOpenRun(target.runId) : onGo(target.view);
  return (
    <>
      <section className="now-card" aria-labelledby="now-heading" data-rung={card.rung}>
        <h2 id="now-heading">いまやること</h2>
        {card.successBox && <p className="goal-done">{card.successBox}</p>}
        {card.statusLines.map((line, index) => (
          <p key={index} className="now-status">
            <Rich parts={line.map((part) => (typeof part === "string" ? say(part) : part))} />
          </p>
        ))}
        {card.mutedNote && <p className="muted">{say(card.mutedNote)}</p>}
        {card.goal && (
          <p className="now-goal">
            <strong>次のゴール:</strong>
            {card.goal}
          </p>
        )}
        {card.steps.length > 0 && (
          <ol className="now-steps">
            {card.steps.map((step) => (
              <li key={step}>{say(step)}</li>
            ))}
          </ol>
        )}
        <div className="guided-actions">
          {card.buttons.map((button) => (
            <button
              key={button.label}
              type="button"
              className={button.primary ? "primary-cta" : undefined}
              disabled={button.disabled}
              onClick={() => follow(button.target)}
            >
              {button.label}
            </button>
          ))}
        </div>
      </section>
      {children}
    </>
  );
}
