// The business design at a glance: the main answers with their certainty marks (changed here at
// once), media, funnel, roadmap, open questions, and the hand-off memo for later work.
import "../../styles/design.css";
import {
  CERTAINTY_VALUES,
  type BusinessDesign,
  type Certainty,
  type CertaintySection,
} from "../../domain/design";
import { byOrder } from "./wizard-edits";
import {
  CERTAINTY_LABELS,
  DESIGN_STATUS_LABELS,
  MEDIA_USAGE_LABELS,
  MEDIUM_LABELS,
  ROADMAP_STATUS_LABELS,
} from "./wizard-steps";

export interface DesignSummaryProps {
  design: BusinessDesign;
  handoffText: string | null;
  busy: boolean;
  onEdit(): void;
  onGenerateHandoff(): void;
  onSetCertainty(section: CertaintySection, fieldKey: string, certainty: Certainty): void;
}

interface SummaryField {
  section: "theme" | "target" | "concept";
  key: string;
  label: string;
}

const GROUPS: { heading: string; fields: SummaryField[] }[] = [
  {
    heading: "テーマ",
    fields: [
      { section: "theme", key: "theme", label: "テーマ" },
      { section: "theme", key: "market", label: "市場" },
    ],
  },
  {
    heading: "ターゲット",
    fields: [
      { section: "target", key: "audience", label: "読者" },
      { section: "target", key: "pains", label: "悩み" },
    ],
  },
  {
    heading: "コンセプト",
    fields: [
      { section: "concept", key: "whoFor", label: "誰に" },
      { section: "concept", key: "whatOffer", label: "何を" },
    ],
  },
];

export default function DesignSummary({
  design,
  handoffText,
  busy,
  onEdit,
  onGenerateHandoff,
  onSetCertainty,
}: DesignSummaryProps) {
  const funnel = byOrder(design.funnel);
  const roadmap = byOrder(design.roadmap);
  return (
    <section className="bd-summary">
      <h2>事業の考えかた（まとめ）</h2>
      <p className="muted">
        {"status: "}
        <span title={design.status}>{DESIGN_STATUS_LABELS[design.status] ?? design.status}</span>
        {` / step: ${design.wizardStepIndex + 1}`}
      </p>

      {GROUPS.map((group) => (
        <div key={group.heading} className="summary-group">
          <h3>{group.heading}</h3>
          {group.fields.map((field) => {
            const value = (design[field.section] as Record<string, string | null>)[field.key];
            const mark = design.certainties[field.section]?.[field.key] ?? "unknown";
            return (
              <div key={field.key} className="summary-field">
                <div className="summary-label">{field.label}</div>
                <div className="summary-value">{value?.trim() ? value : "（未入力）"}</div>
                <label className="muted certainty">
                  certainty:{" "}
                  <select
                    aria-label={`${field.label}のcertainty`}
                    value={mark}
                    disabled={busy}
                    onChange={(event) =>
                      onSetCertainty(field.section, field.key, event.target.value as Certainty)
                    }
                  >
                    {CERTAINTY_VALUES.map((certainty) => (
                      <option key={certainty} value={certainty}>
                        {`${CERTAINTY_LABELS[certainty]}（${certainty}）`}
                      </option>
                    ))}
                  </select>
                </label>
              </div>
            );
          })}
        </div>
      ))}

      <h3>媒体</h3>
      <ul className="summary-media">
        {design.media.map((choice) => (
          <li key={choice.mediumKey} title={`${choice.mediumKey}: ${choice.usage}`}>
            {`${MEDIUM_LABELS[choice.mediumKey] ?? choice.mediumKey}: ${MEDIA_USAGE_LABELS[choice.usage] ?? choice.usage}`}
          </li>
        ))}
      </ul>

      <h3>販売導線</h3>
      {funnel.length === 0 ? (
        <p className="muted">未設定</p>
      ) : (
        <ol>
          {funnel.map((node) => (
            <li key={node.nodeId}>{`${node.label} (${node.channelKey})`}</li>
          ))}
        </ol>
      )}

      <h3>Zero-to-One Roadmap</h3>
      {roadmap.length === 0 ? (
        <p className="muted">ロードマップ未設定</p>
      ) : (
        <ol>
          {roadmap.map((step) => (
            <li key={step.stepId}>
              <strong>{step.title}</strong>{" "}
              <span className="muted" title={step.status}>
                [{ROADMAP_STATUS_LABELS[step.status] ?? step.status}]
              </span>
              {step.description && <div>{step.description}</div>}
              {step.dependsOn.length > 0 && (
                <div className="muted">{`depends: ${step.dependsOn.join(", ")}`}</div>
              )}
            </li>
          ))}
        </ol>
      )}

      <h3>未解決の質問</h3>
      {design.unresolved.length === 0 ? (
        <p className="muted">なし</p>
      ) : (
        <ul>
          {design.unresolved.map((item) => (
            <li key={item.itemId}>{item.question}</li>
          ))}
        </ul>
      )}

      <div className="summary-actions">
        <button type="button" disabled={busy} onClick={onEdit}>
          編集する
        </button>
        <button type="button" disabled={busy} onClick={onGenerateHandoff}>
          次の工程へ渡すメモを生成
        </button>
      </div>

      {handoffText !== null && (
        <details className="handoff">
          <summary>くわしいメモ（通常は開かなくてOK）</summary>
          <pre className="handoff-pre">{handoffText}</pre>
        </details>
      )}
    </section>
  );
}
