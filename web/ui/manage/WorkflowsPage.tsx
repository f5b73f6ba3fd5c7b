// The workflow list: each workflow with its state, its active version and whether the agents it
// relies on are ready; and a form to start a new one as a draft.
import { useCallback, useEffect, useState, type FormEvent } from "react";
import "../../styles/manage.css";
import type { ListedWorkflow } from "../../domain/workflows";
import { trimText } from "../../domain/shared";
import { useServices } from "../shell/services";
import { usePageActions } from "../shared/page-actions";
import {
  dependencyLabel,
  formatTime,
  labelOf,
  ListPage,
  Pair,
  WORKFLOW_LIFECYCLE_LABELS,
} from "./page-support";
import { useLookWords } from "../shell/look-words";

export interface WorkflowsPageProps {
  companyId: string;
  onOpenWorkflow(workflowId: string): void;
  onBack(): void;
}

/** "v" and the semantic version; the version id when it cannot be read; "なし" without one. */
function activeVersionText({ workflow, activeVersion }: ListedWorkflow): string {
  if (!workflow.activeVersionId) return "なし";
  return activeVersion && activeVersion !== "unreadable"
    ? `v${activeVersion.semanticVersion}`
    : workflow.activeVersionId;
}

export default function WorkflowsPage({ companyId, onOpenWorkflow, onBack }: WorkflowsPageProps) {
  const say = useLookWords();
  const services = useServices();
  const operation = usePageActions();
  const { run } = operation;
  const [listed, setListed] = useState<ListedWorkflow[] | null>(null);
  const [formOpen, setFormOpen] = useState(false);
  const [name, setName] = useState("");
  const [description, setDescription] = useState("");

  const load = useCallback(
    () =>
      run(async () => {
        const rows = await (await services.getWorkflowService()).listForPage(companyId);
        setListed(rows);
      }),
    [run, services, companyId],
  );
  useEffect(() => void load(), [load]);

  const create = async (event: FormEvent) => {
    event.preventDefault();
    let createdId = "";
    const done = await run(async () => {
      const created = await (
        await services.getWorkflowService()
      ).createDraft({ companyId, name: trimText(name), description: trimText(description) });
      createdId = created.workflow.workflowId;
    });
    if (!done) return;
    setFormOpen(false);
    setName("");
    setDescription("");
    await load();
    onOpenWorkflow(createdId);
  };

  return (
    <ListPage
      className="workflows-page"
      title="仕事の手順"
      lead={say("仕事の手順を確認・編集する画面です（上級）。普段はホームの緑ボタンだけでOKです。")}
      operation={operation}
      openFormLabel="手順を新しく作る"
      formTitle="新しい手順（下書き）"
      submitLabel="下書きを作成"
      formOpen={formOpen}
      onToggleForm={() => setFormOpen((open) => !open)}
      onSubmit={(event) => void create(event)}
      onReload={() => void load()}
      onBack={onBack}
      fields={
        <>
          <label className="field">
            <span>名前</span>
            <input
              required
              maxLength={160}
              value={name}
              onChange={(event) => setName(event.target.value)}
            />
          </label>
          <label className="field">
            <span>説明</span>
            <textarea
              rows={2}
              maxLength={4000}
              value={description}
              onChange={(event) => setDescription(event.target.value)}
            />
          </label>
        </>
      }
    >
      {listed !== null && listed.length === 0 && (
        <p className="muted">ワークフローはまだありません。</p>
      )}
      <ul className="card-list">
        {(listed ?? []).map((row) => (
          <li key={row.workflow.workflowId} className="card">
            <div className="card-title">
              <strong>{row.workflow.name}</strong>
              <span className={`badge lifecycle-${row.workflow.lifecycleStatus}`}>
                {labelOf(WORKFLOW_LIFECYCLE_LABELS, row.workflow.lifecycleStatus)}
              </span>
              <span className={`badge dep-${row.status}`}>{dependencyLabel(row.status)}</span>
            </div>
            <dl className="pairs">
              <Pair label="いま有効な版">{activeVersionText(row)}</Pair>
              <Pair label="更新">{formatTime(row.workflow.updatedAt)}</Pair>
              {row.workflow.description && <Pair label="説明">{row.workflow.description}</Pair>}
            </dl>
            <button type="button" onClick={() => onOpenWorkflow(row.workflow.workflowId)}>
              詳細
            </button>
          </li>
        ))}
      </ul>
    </ListPage>
  );
}
