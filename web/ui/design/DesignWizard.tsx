// The business design wizard: ten steps over a working copy of the design. Nothing is stored
// until a button saves the step; the shell then hands over the stored design and this page is
// created afresh on the stored step.
import { useState } from "react";
import "../../styles/design.css";
import {
  MEDIA_USAGES,
  MEDIUM_KEYS,
  ROADMAP_STEP_STATUSES,
  wizardProgress,
  type BusinessDesign,
  type BusinessDesignPatch,
  type RoadmapStepStatus,
} from "../../domain/design";
import {
  FIELD_TEXT_MAX,
  MEDIA_USAGE_LABELS,
  MEDIUM_LABELS,
  ROADMAP_STATUS_LABELS,
  WIZARD_STEPS,
  type WizardField,
} from "./wizard-steps";
import {
  buildStepSave,
  byOrder,
  funnelEdits,
  roadmapEdits,
  withMediaUsage,
  type SaveKind,
} from "./wizard-edits";

export interface DesignWizardProps {
  design: BusinessDesign;
  busy: boolean;
  /** The shell's banner text. */
  error: string | null;
  /** Rejects when the save failed; the wizard then stays as it was. */
  onSave(patch: BusinessDesignPatch): Promise<void>;
  onComplete(): Promise<void>;
  onExit(): void;
}

type Copy = BusinessDesign;

export default function DesignWizard({
  design,
  busy,
  error,
  onSave,
  onComplete,
  onExit,
}: DesignWizardProps) {
  const [copy, setCopy] = useState<Copy>(() => structuredClone(design));
  const [question, setQuestion] = useState("");
  const stepIndex = design.wizardStepIndex;
  const step = WIZARD_STEPS[stepIndex]!;
  const progress = wizardProgress(stepIndex);
  const last = stepIndex === WIZARD_STEPS.length - 1;

  const save = async (kind: SaveKind, exitAfter = false) => {
    try {
      await onSave(buildStepSave(copy, stepIndex, kind, question));
    } catch {
      return; // the shell shows the failure; the step and the working copy stay
    }
    setQuestion("");
    if (exitAfter) onExit();
  };

  return (
    <section className="wizard">
      <h2>Business Design Wizard</h2>
      <p className="progress">
        {`進捗 ${progress.stepNumber}/${progress.stepCount}（${progress.percent}%）— ${step.title}`}
      </p>
      <p className="wizard-prompt">{step.prompt}</p>
      {error !== null && (
        <p className="error" role="alert">
          {error}
        </p>
      )}
      <div className="wizard-body">
        <StepBody copy={copy} setCopy={setCopy} stepIndex={stepIndex} />
      </div>
      <label className="field">
        <span>このステップで未解決の質問（任意）</span>
        <input
          value={question}
          placeholder="まだ分からないこと"
          maxLength={FIELD_TEXT_MAX}
          onChange={(event) => setQuestion(event.target.value)}
        />
      </label>
      <div className="wizard-actions">
        <button
          type="button"
          disabled={busy || stepIndex === 0}
          onClick={() => void save("previous")}
        >
          前へ
        </button>
        {last ? (
          <button
            type="button"
            className="primary-cta"
            disabled={busy}
            onClick={() => void onComplete()}
          >
            完了
          </button>
        ) : (
          <button
            type="button"
            className="primary-cta"
            disabled={busy}
            onClick={() => void save("next")}
          >
            次へ
          </button>
        )}
        <button type="button" disabled={busy} onClick={() => void save("save")}>
          保存
        </button>
        <button type="button" disabled={busy} onClick={() => void save("unknown")}>
          未確認として保存
        </button>
        <button type="button" disabled={busy} onClick={() => void save("save", true)}>
          後で続ける
        </button>
        <button type="button" disabled={busy} onClick={() => void save("save", true)}>
          保存して終了
        </button>
      </div>
    </section>
  );
}

interface BodyProps {
  copy: Copy;
  setCopy(update: (current: Copy) => Copy): void;
  stepIndex: number;
}

function StepBody({ copy, setCopy, stepIndex }: BodyProps) {
  const body = WIZARD_STEPS[stepIndex]!.body;
  switch (body.kind) {
    case "fields": {
      const values = copy[body.section] as Record<string, string | null>;
      const change = (key: string, value: string) =>
        setCopy((current) => ({
          ...current,
          [body.section]: { ...current[body.section], [key]: value },
        }));
      return (
        <div className="wizard-fields">
          {body.fields.map((field) => (
            <TextField
              key={field.key}
              field={field}
              value={values[field.key] ?? ""}
              onChange={change}
            />
          ))}
        </div>
      );
    }
    case "media":
      return <MediaChoices copy={copy} setCopy={setCopy} />;
    case "funnel":
      return <FunnelEditor copy={copy} setCopy={setCopy} />;
    case "roadmap":
      return <RoadmapEditor copy={copy} setCopy={setCopy} />;
    case "review":
      return <p className="muted">内容を確認し、完了するか未確認のまま保存できます。</p>;
  }
}

function TextField({
  field,
  value,
  onChange,
}: {
  field: WizardField;
  value: string;
  onChange(key: string, value: string): void;
}) {
  return (
    <label className="field">
      <span>{field.label}</span>
      {field.multiline ? (
        <textarea
          rows={3}
          value={value}
          maxLength={FIELD_TEXT_MAX}
          onChange={(event) => onChange(field.key, event.target.value)}
        />
      ) : (
        <input
          value={value}
          maxLength={FIELD_TEXT_MAX}
          onChange={(event) => onChange(field.key, event.target.value)}
        />
      )}
    </label>
  );
}

type EditorProps = Omit<BodyProps, "stepIndex">;

function MediaChoices({ copy, setCopy }: EditorProps) {
  return (
    <div className="media-choices">
      {MEDIUM_KEYS.map((mediumKey) => {
        const usage = copy.media.find((choice) => choice.mediumKey === mediumKey)?.usage;
        return (
          <fieldset key={mediumKey} className="media-choice">
            <legend>{MEDIUM_LABELS[mediumKey]}</legend>
            {MEDIA_USAGES.map((option) => (
              <label key={option}>
                <input
                  type="radio"
                  name={`media-${mediumKey}`}
                  checked={usage === option}
                  onChange={() =>
                    setCopy((current) => ({
                      ...current,
                      media: withMediaUsage(current.media, mediumKey, option),
                    }))
                  }
                />
                {MEDIA_USAGE_LABELS[option]}
              </label>
            ))}
          </fieldset>
        );
      })}
    </div>
  );
}

function FunnelEditor({ copy, setCopy }: EditorProps) {
  const nodes = byOrder(copy.funnel);
  const update = (funnel: Copy["funnel"]) => setCopy((current) => ({ ...current, funnel }));
  return (
    <div className="funnel-editor">
      <p className="muted">上から下へ流れる導線として保存されます。</p>
      <ol className="editor-rows">
        {nodes.map((node, index) => (
          <li key={node.nodeId} className="editor-row">
            <span className="row-position">{index + 1}</span>
            <input
              aria-label={`導線 ${index + 1} のchannel key`}
              placeholder="channel key (sns / blog / email …)"
              value={node.channelKey}
              maxLength={FIELD_TEXT_MAX}
              onChange={(event) =>
                update(funnelEdits.change(nodes, index, { channelKey: event.target.value }))
              }
            />
            <input
              aria-label={`導線 ${index + 1} の表示名`}
              placeholder="表示名"
              value={node.label}
              maxLength={FIELD_TEXT_MAX}
              onChange={(event) =>
                update(funnelEdits.change(nodes, index, { label: event.target.value }))
              }
            />
            <button type="button" onClick={() => update(funnelEdits.remove(nodes, index))}>
              削除
            </button>
          </li>
        ))}
      </ol>
      <button type="button" onClick={() => update(funnelEdits.add(nodes))}>
        ステップ追加
      </button>
    </div>
  );
}

function RoadmapEditor({ copy, setCopy }: EditorProps) {
  const steps = byOrder(copy.roadmap);
  const update = (roadmap: Copy["roadmap"]) => setCopy((current) => ({ ...current, roadmap }));
  return (
    <div className="roadmap-editor">
      {steps.map((step, index) => {
        const others = steps.filter((other) => other.stepId !== step.stepId);
        const name = `ロードマップ ${index + 1}`;
        return (
          <div key={step.stepId} className="roadmap-card">
            <input
              aria-label={`${name} のタイトル`}
              placeholder="ステップタイトル"
              value={step.title}
              maxLength={FIELD_TEXT_MAX}
              onChange={(event) =>
                update(roadmapEdits.change(steps, index, { title: event.target.value }))
              }
            />
            <textarea
              aria-label={`${name} の説明`}
              rows={2}
              placeholder="説明"
              value={step.description ?? ""}
              maxLength={FIELD_TEXT_MAX}
              onChange={(event) =>
                update(roadmapEdits.description(steps, index, event.target.value))
              }
            />
            <label className="field">
              <span>状態</span>
              <select
                value={step.status}
                onChange={(event) =>
                  update(roadmapEdits.status(steps, index, event.target.value as RoadmapStepStatus))
                }
              >
                {ROADMAP_STEP_STATUSES.map((status) => (
                  <option key={status} value={status}>
                    {ROADMAP_STATUS_LABELS[status]}
                  </option>
                ))}
              </select>
            </label>
            <label className="field">
              <span>依存ステップ</span>
              <select
                multiple
                value={step.dependsOn}
                onChange={(event) =>
                  update(
                    roadmapEdits.change(steps, index, {
                      dependsOn: Array.from(event.target.selectedOptions, (option) => option.value),
                    }),
                  )
                }
              >
                {others.map((other) => (
                  <option key={other.stepId} value={other.stepId}>
                    {other.title || other.stepId}
                  </option>
                ))}
              </select>
            </label>
            <button type="button" onClick={() => update(roadmapEdits.remove(steps, index))}>
              削除
            </button>
          </div>
        );
      })}
      <button type="button" onClick={() => update(roadmapEdits.add(steps))}>
        ロードマップ手順を追加
      </button>
    </div>
  );
}
