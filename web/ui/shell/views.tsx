// The view table: which page each view shows and what it receives from the shell.
//
// To plug a page in, add one entry to PAGES:
//
//   agents: page(
//     lazyPage(() => import("../manage/AgentsPage")),  // the module's default export is the page
//     (shell) => ({ companyId: shell.data.company!.companyId, onBack: () => shell.go("home") }),
//   ),
//
// `props` builds the page's props from the ShellContext (shell-context.ts): the loaded data and
// the operations that lead elsewhere. It runs only when the view's need is met (see `viewShown`),
// so a view that needs a company may read `shell.data.company!`. Give `key` when the page must be
// created afresh as some value changes (a detail page's selected id). A view without an entry
// shows a placeholder card. Pages other than the guided ones are loaded on their own, so the
// start-up bundle stays small; the shell preloads them once the first screen is up.
import { readGuidedState } from "../guided/read-guided";
import { GUIDED_PAGES } from "../guided/views";
import { OFFICE_COMPANION, OFFICE_PAGE } from "../office/views";
import { WORK_PAGES } from "../work/views";
import { lazyPage, page, type PageEntry } from "./page-entry";
import type { GuidedReader } from "./refresh";
import type { ShellContext } from "./shell-context";
import type { ShellData, ViewId } from "./shell-state";

/** The wizard starts again from each stored design: its identity is the id and update time. */
const designKey = (shell: ShellContext) =>
  `${shell.data.design!.designId}:${shell.data.design!.updatedAt}`;

export const PAGES: Partial<Record<ViewId, PageEntry>> = {
  ...GUIDED_PAGES,
  office: OFFICE_PAGE,
  ...WORK_PAGES,
  wizard: page(
    lazyPage(() => import("../design/DesignWizard")),
    (shell) => ({
      design: shell.data.design!,
      busy: shell.busy,
      error: shell.banner,
      onSave: shell.design.save,
      onComplete: shell.design.complete,
      onExit: () => void shell.refreshThen("home"),
    }),
    designKey,
  ),
  summary: page(
    lazyPage(() => import("../design/DesignSummary")),
    (shell) => ({
      design: shell.data.design!,
      handoffText: shell.handoffText,
      busy: shell.busy,
      onEdit: () => shell.go("wizard"),
      onGenerateHandoff: () => void shell.design.generateHandoff(),
      onSetCertainty: (section, fieldKey, certainty) =>
        void shell.design.setCertainty(section, fieldKey, certainty),
    }),
  ),
  agents: page(
    lazyPage(() => import("../manage/AgentsPage")),
    (shell) => ({
      companyId: shell.data.company!.companyId,
      onOpenAgent: shell.openAgent,
      onBack: () => shell.go("home"),
    }),
  ),
  agentDetail: page(
    lazyPage(() => import("../manage/AgentDetailPage")),
    (shell) => ({ agentId: shell.selectedAgentId!, onBack: () => shell.go("agents") }),
    (shell) => shell.selectedAgentId!,
  ),
  hr: page(
    lazyPage(() => import("../manage/HrPage")),
    (shell) => ({
      companyId: shell.data.company!.companyId,
      onOpenAgent: shell.openAgent,
      onBack: () => shell.go("home"),
    }),
  ),
  workflows: page(
    lazyPage(() => import("../manage/WorkflowsPage")),
    (shell) => ({
      companyId: shell.data.company!.companyId,
      onOpenWorkflow: shell.openWorkflow,
      onBack: () => shell.go("home"),
    }),
  ),
  backup: page(
    lazyPage(() => import("../backup/BackupPage")),
    (shell) => ({ onRestored: () => window.location.reload(), onBack: () => shell.go("home") }),
  ),
  workflowDetail: page(
    lazyPage(() => import("../manage/WorkflowDetailPage")),
    (shell) => ({
      workflowId: shell.selectedWorkflowId!,
      companyId: shell.data.company!.companyId,
      onBack: () => shell.go("workflows"),
    }),
    (shell) => shell.selectedWorkflowId!,
  ),
};

type Need = (data: ShellData, selected: Selection) => boolean;
interface Selection {
  agentId: string | null;
  workflowId: string | null;
  runId: string | null;
}

const always: Need = () => true;
const company: Need = (data) => data.company !== null;
const design: Need = (data) => data.design !== null;

const NEEDS: Record<ViewId, Need> = {
  home: always,
  company: always,
  providerSettings: always,
  backup: always,
  themeFirst: company,
  hireFirst: company,
  hireAdditional: company,
  requestFirst: company,
  approveFirst: company,
  saveDeliverable: company,
  requestSecond: company,
  approveSecond: company,
  saveSecondDeliverable: company,
  deliverablesList: company,
  office: company,
  hr: company,
  agents: company,
  workflows: company,
  workOrder: company,
  ceo: company,
  runs: company,
  approvals: company,
  wizard: design,
  summary: design,
  agentDetail: (_, selected) => selected.agentId !== null,
  workflowDetail: (data, selected) => selected.workflowId !== null && data.company !== null,
  runDetail: (_, selected) => selected.runId !== null,
};

/** Whether the view's page may be shown; otherwise the main column stays empty. */
export function viewShown(view: ViewId, data: ShellData, selected: Selection): boolean {
  return NEEDS[view](data, selected);
}

/** The office in companion mode, shown beside the guided views when the owner keeps it on. */
export const COMPANION: PageEntry | null = OFFICE_COMPANION;

/**
 * Reads a company's guided records (jobs, kept deliverables, office seen) from page-local storage
 * for the full refresh.
 */
export const GUIDED_STATE: GuidedReader | null = readGuidedState;
