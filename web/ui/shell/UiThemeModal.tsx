import { Modal } from "./Modal";
import { UI_THEMES, type UiThemeId } from "./ui-theme";

export interface UiThemeModalProps {
  theme: UiThemeId;
  onThemeChange(theme: UiThemeId): void;
  onClose(): void;
}

/** Picking an option applies and stores it at once; the dialog stays open to compare looks. */
export function UiThemeModal({ theme, onThemeChange, onClose }: UiThemeModalProps) {
  return (
    <Modal title="見た目" onClose={onClose}>
      <p className="muted">色と雰囲気だけ変わります。データや手順はそのままです。</p>
      <div className="ui-theme-options" role="radiogroup" aria-label="見た目">
        {UI_THEMES.map((option) => (
          <label
            key={option.id}
            className={option.id === theme ? "ui-theme-option is-checked" : "ui-theme-option"}
          >
            <input
              type="radio"
              name="ui-theme"
              value={option.id}
              checked={option.id === theme}
              onChange={() => onThemeChange(option.id)}
            />
            <span className="ui-theme-text">
              <strong>{option.label}</strong>
              <span className="muted">{option.blurb}</span>
            </span>
          </label>
        ))}
      </div>
    </Modal>
  );
}
