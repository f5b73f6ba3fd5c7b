// The top navigation bar and the two fold-out menus under it.
import { useRef, type KeyboardEvent } from "react";

export interface NavButton {
  label: string;
  disabled?: boolean;
  onClick(): void;
}

export function TopNav({ buttons }: { buttons: readonly NavButton[] }) {
  return (
    <nav className="top-nav" aria-label="main">
      {buttons.map((button) => (
        <button
          key={button.label}
          type="button"
          disabled={button.disabled}
          onClick={button.onClick}
        >
          {button.label}
        </button>
      ))}
    </nav>
  );
}

export interface MenuItem {
  title: string;
  explanation: string;
  disabled?: boolean;
  onSelect(): void;
}

export interface FoldOutMenuProps {
  label: string;
  className: string;
  help: string;
  items: readonly MenuItem[];
}

/**
 * A disclosure of menu items. Enter and Space open and close it from its summary (the element's
 * own behaviour); Escape closes it from anywhere inside and puts focus back on the summary.
 */
export function FoldOutMenu({ label, className, help, items }: FoldOutMenuProps) {
  const details = useRef<HTMLDetailsElement>(null);
  const closeOnEscape = (event: KeyboardEvent) => {
    const element = details.current;
    if (event.key !== "Escape" || !element?.open) return;
    event.preventDefault();
    element.open = false;
    element.querySelector("summary")?.focus();
  };
  return (
    <details ref={details} className={`menu-help ${className}`} onKeyDown={closeOnEscape}>
      <summary>{label}</summary>
      <p className="muted menu-help-text">{help}</p>
      <div className="menu-items">
        {items.map((item) => (
          <button
            key={item.title}
            type="button"
            className="menu-item"
            disabled={item.disabled}
            onClick={() => {
              // The chosen page takes the screen; the open menu would push it down.
              if (details.current) details.current.open = false;
              item.onSelect();
            }}
          >
            <strong className="menu-item-title">{item.title}</strong>
            <span className="menu-item-note">{item.explanation}</span>
          </button>
        ))}
      </div>
    </details>
  );
}
