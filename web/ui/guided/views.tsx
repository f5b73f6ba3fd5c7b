// The guided views for the shell's view table: which page each shows and where its callbacks
// lead. The shell spreads these entries into its table.
import type { ReactElement } from "react";
import type { ShellContext } from "../shell/shell-context";
import "../../styles/guided.css";
import type { ViewId } from "../shell/shell-state";
import type { PageEntry } from "../shell/page-entry";
import type { RefreshPart } from "../shell/refresh";
// The beginner's road comes with the shell: its pages open at once.
import HomeDashboard from "./HomeDashboard";
import CompanionPreferences from "../office/CompanionPreferences";
import CompanyPage from "./CompanyPage";
import ThemeFirstPage from "./ThemeFirstPage";
import HireFirstPage from "./HireFirstPage";
import HireAdditionalPage from "./HireAdditionalPage";
import RequestJobPage from "./RequestJobPage";
import ApproveJobPage from "./ApproveJobPage";
import SaveDeliverablePage from "./SaveDeliverablePage";
import DeliverablesListPage from "./DeliverablesListPage";
import type {
  BeginnerDeliverable,
  BeginnerJob,
  GuidedSlot,
  LadderJobState,
  LadderState,
} from "./state";

// The shell keeps whatever the guided reader gave it; these are the guided store's records.
const jobOf = (shell: ShellContext, slot: GuidedSlot) =>
  shell.data.guided[slot].job as BeginnerJob | null;

function jobState(shell: ShellContext, slot: GuidedSlot): LadderJobState {
  const state = shell.data.guided[slot];
  const job = jobOf(shell, slot);
  return {
    exists: job !== null,
    approved: state.approved,
    kept: state.deliverableKept,
    practice: job?.practice !== false,
  };
}

export function ladderStateOf(shell: ShellContext): LadderState {
  const { data } = shell;
  return {
    company: data.company,
    theme: data.design?.theme.theme,
    agents: data.agents,
    firstJob: jobState(shell, "first"),
    secondJob: jobState(shell, "second"),
    officeSeen: data.guided.officeSeen,
    providerEnabled: data.providerEnabled,
    keyConfigured: data.keyConfigured,
    resumableRunId: data.resumableRunId,
    deliverableCount: (data.guided.deliverables as readonly BeginnerDeliverable[]).length,
    busy: shell.busy,
  };
}

const entry = (render: (shell: ShellContext) => ReactElement): PageEntry => ({ render });
const companyId = (shell: ShellContext) => shell.data.company!.companyId;
const theme = (shell: ShellContext) => shell.data.design?.theme.theme ?? null;
const home = (shell: ShellContext) => () => shell.go("home");
/** Refreshes what the page may have changed (everything unless named), then opens the view. */
const refreshTo = (shell: ShellContext, view: ViewId, parts?: readonly RefreshPart[]) => () =>
  void shell.refreshThen(view, parts);
/** What a hire changes: the agents. */
const HIRED: readonly RefreshPart[] = ["agents"];
/** What a job's steps change: its records, its run, and the writers a real-AI request hires. */
const JOB_STEP: readonly RefreshPart[] = ["agents", "guided", "runs"];

const SLOT_VIEWS = {
  first: { request: "requestFirst", approve: "approveFirst", keep: "saveDeliverable", agent: 0 },
  second: {
    request: "requestSecond",
    approve: "approveSecond",
    keep: "saveSecondDeliverable",
    agent: 1,
  },
} as const;

function slotEntries(slot: GuidedSlot): Partial<Record<ViewId, PageEntry>> {
  const views = SLOT_VIEWS[slot];
  const common = (shell: ShellContext) => ({
    slot,
    companyId: companyId(shell),
    onDone: refreshTo(shell, "home", JOB_STEP),
    onCancel: home(shell),
    onOpenRun: shell.openRun,
  });
  const recordJob = (shell: ShellContext) => (job: BeginnerJob) => shell.setGuidedJob(slot, job);
  return {
    [views.request]: entry((shell) => (
      <RequestJobPage
        {...common(shell)}
        theme={theme(shell)}
        employee={shell.data.agents[views.agent] ?? null}
        aiReady={shell.data.providerEnabled && shell.data.keyConfigured}
        onJobSaved={recordJob(shell)}
        onGoApproval={refreshTo(shell, views.approve, JOB_STEP)}
      />
    )),
    [views.approve]: entry((shell) => (
      <ApproveJobPage
        {...common(shell)}
        onJobChanged={recordJob(shell)}
        onKeep={refreshTo(shell, views.keep, JOB_STEP)}
        onRequestAgain={() => shell.go(views.request)}
      />
    )),
    [views.keep]: entry((shell) => (
      <SaveDeliverablePage
        {...common(shell)}
        onOpenList={refreshTo(shell, "deliverablesList", JOB_STEP)}
      />
    )),
  };
}

export const GUIDED_PAGES: Partial<Record<ViewId, PageEntry>> = {
  home: {
    // The card waits for the first refresh: drawn from the empty state, a returning owner would
    // see the first step for a moment.
    render: (shell) =>
      shell.loaded ? (
        <HomeDashboard state={ladderStateOf(shell)} onGo={shell.go} onOpenRun={shell.openRun}>
          {shell.data.company && (
            <CompanionPreferences value={shell.companion} onChange={shell.setCompanion} />
          )}
        </HomeDashboard>
      ) : (
        <section className="now-card" aria-busy="true" aria-labelledby="now-heading">
          <h2 id="now-heading">いまやること</h2>
        </section>
      ),
  },
  company: { render: (shell) => <CompanyPage onDone={refreshTo(shell, "home")} /> },
  themeFirst: {
    render: (shell) => (
      <ThemeFirstPage
        companyId={companyId(shell)}
        onSaved={(design) => {
          shell.setDesign(design);
          shell.go("home");
        }}
        onCancel={home(shell)}
      />
    ),
  },
  hireFirst: {
    render: (shell) => (
      <HireFirstPage
        companyId={companyId(shell)}
        theme={theme(shell)}
        onHired={refreshTo(shell, "home", HIRED)}
        onCancel={refreshTo(shell, "home", HIRED)}
      />
    ),
  },
  hireAdditional: {
    render: (shell) => (
      <HireAdditionalPage
        companyId={companyId(shell)}
        theme={theme(shell)}
        onHired={refreshTo(shell, "office", HIRED)}
        onCancel={home(shell)}
      />
    ),
  },
  ...slotEntries("first"),
  ...slotEntries("second"),
  deliverablesList: {
    render: (shell) => <DeliverablesListPage companyId={companyId(shell)} onBack={home(shell)} />,
  },
};
