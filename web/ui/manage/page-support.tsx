// What the management pages share: status labels, times, and the pieces of their pages.
import type { FormEvent, ReactNode } from "react";
import { DEPARTMENTS, DEPARTMENT_LABELS, type Department } from "../../domain/agents";
import { ReloadAndBack, StatusBoxes, type PageActions } from "../shared/page-actions";

export const WORKFLOW_LIFECYCLE_LABELS: Record<string, string> = {
  draft: "下書き",
  active: "有効",
  archived: "保管",
};

export const WORKFLOW_VERSION_STATUS_LABELS: Record<string, string> = {
  draft: "下書き",
  candidate: "候補",
  active: "有効",
  superseded: "過去版",
};

const DEPENDENCY_LABELS: Record<string, string> = {
  ready: "依存: 準備OK",
  needs_review: "依存: 確認が必要",
  blocked: "依存: ブロック中",
  "n/a": "依存: なし",
};

export const dependencyLabel = (status: string) => DEPENDENCY_LABELS[status] ?? `依存: ${status}`;

/** A value's label from a table, or the value itself when the table has none. */
export const labelOf = (labels: Readonly<Record<string, string>>, value: string) =>
  Object.hasOwn(labels, value) ? labels[value]! : value;

export const departmentLabel = (department: string) => labelOf(DEPARTMENT_LABELS, department);

/** A stored time in the Japanese date-and-time form; text that is no time stays as it is. */
export function formatTime(iso: string): string {
  const time = new Date(iso);
  return Number.isNaN(time.getTime()) ? iso : time.toLocaleString("ja-JP");
}

/** Label and value as one row of a definition list. */
export function Pair({ label, children }: { label: string; children: ReactNode }) {
  return (
    <div className="pair">
      <dt>{label}</dt>
      <dd>{children}</dd>
    </div>
  );
}

/** A button that stays off while the page's operation runs. */
export function BusyButton({
  operation,
  onClick,
  children,
}: {
  operation: PageActions;
  onClick(): void;
  children: ReactNode;
}) {
  return (
    <button type="button" disabled={operation.busy} onClick={onClick}>
      {children}
    </button>
  );
}

/** The department picker of the agent forms. */
export function DepartmentSelect({
  value,
  onChange,
}: {
  value: Department;
  onChange(department: Department): void;
}) {
  return (
    <label className="field">
      <span>部署</span>
      <select value={value} onChange={(event) => onChange(event.target.value as Department)}>
        {DEPARTMENTS.map((key) => (
          <option key={key} value={key}>
            {DEPARTMENT_LABELS[key]}
          </option>
        ))}
      </select>
    </label>
  );
}

/** A detail page before its record is shown: loading, or why it could not be read. */
export function DetailPlaceholder({
  className,
  title,
  operation,
  onBack,
}: {
  className: string;
  title: string;
  operation: PageActions;
  onBack(): void;
}) {
  return (
    <section className={`${className} manage-page`}>
      <h2>{title}</h2>
      {operation.error !== null ? (
        <p className="error" role="alert">
          {operation.error}
        </p>
      ) : (
        <p className="muted">読み込み中…</p>
      )}
      <button type="button" onClick={onBack}>
        戻る
      </button>
    </section>
  );
}

export interface ListPageProps {
  className: string;
  title: string;
  lead: string;
  operation: PageActions;
  /** The label of the button that opens the create form. */
  openFormLabel: string;
  formTitle: string;
  submitLabel: string;
  formOpen: boolean;
  onToggleForm(): void;
  onSubmit(event: FormEvent): void;
  onReload(): void;
  onBack(): void;
  /** The create form's fields. */
  fields: ReactNode;
  /** The list itself. */
  children: ReactNode;
}

/** A list page: its actions, its notices, a create form that opens on demand, then the list. */
export function ListPage(props: ListPageProps) {
  const { operation, formOpen, formTitle } = props;
  return (
    <section className={`${props.className} manage-page`}>
      <h2>{props.title}</h2>
      <p className="muted">{props.lead}</p>
      <div className="page-actions">
        <button type="button" onClick={props.onToggleForm}>
          {formOpen ? "作成フォームを閉じる" : props.openFormLabel}
        </button>
        <ReloadAndBack actions={operation} onReload={props.onReload} onBack={props.onBack} />
      </div>
      <StatusBoxes actions={operation} />
      {formOpen && (
        <form className="manage-form" aria-label={formTitle} onSubmit={props.onSubmit}>
          <h3>{formTitle}</h3>
          {props.fields}
          <button type="submit" disabled={operation.busy}>
            {props.submitLabel}
          </button>
        </form>
      )}
      {props.children}
    </section>
  );
}
