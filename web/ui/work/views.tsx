// The work, run, approval and AI connection pages for the shell's view table: which page each
// view shows and where its callbacks lead. The shell spreads these entries into its table.
import type { ShellContext } from "../shell/shell-context";
import type { ViewId } from "../shell/shell-state";
import { lazyPage, type PageEntry } from "../shell/page-entry";

const WorkOrderPage = lazyPage(() => import("./WorkOrderPage"));
const RunsPage = lazyPage(() => import("./RunsPage"));
const RunDetailPage = lazyPage(() => import("./RunDetailPage"));
const ApprovalsPage = lazyPage(() => import("./ApprovalsPage"));
const CeoRequestPage = lazyPage(() => import("./CeoRequestPage"));
const ProviderSettingsPage = lazyPage(() => import("./ProviderSettingsPage"));

const companyProps = (shell: ShellContext) => ({
  companyId: shell.data.company!.companyId,
  onOpenRun: shell.openRun,
  onBack: () => shell.go("home"),
});

export const WORK_PAGES: Partial<Record<ViewId, PageEntry>> = {
  workOrder: { render: (shell) => <WorkOrderPage {...companyProps(shell)} /> },
  runs: { render: (shell) => <RunsPage {...companyProps(shell)} /> },
  approvals: { render: (shell) => <ApprovalsPage {...companyProps(shell)} /> },
  // A new run is a new page: nothing of the last one's state carries over.
  runDetail: {
    render: (shell) => (
      <RunDetailPage
        key={shell.selectedRunId!}
        runId={shell.selectedRunId!}
        onBack={() => shell.go("runs")}
      />
    ),
  },
  ceo: { render: (shell) => <CeoRequestPage onOpenRun={shell.openRun} /> },
  providerSettings: {
    render: (shell) => <ProviderSettingsPage onDone={() => void shell.refreshThen("home")} />,
  },
};
