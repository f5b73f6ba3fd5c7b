// The work, run, approval and AI connection pages for the shell's view table: which page each
// view shows and where its callbacks lead. The shell spreads these entries into its table.
import { lazy } from "react";
import type { ShellContext } from "../shell/shell-context";
import type { ViewId } from "../shell/shell-state";
import type { PageEntry } from "../shell/page-entry";

const WorkOrderPage = lazy(() => import("./WorkOrderPage"));
const RunsPage = lazy(() => import("./RunsPage"));
const RunDetailPage = lazy(() => import("./RunDetailPage"));
const ApprovalsPage = lazy(() => import("./ApprovalsPage"));
const CeoRequestPage = lazy(() => import("./CeoRequestPage"));
const ProviderSettingsPage = lazy(() => import("./ProviderSettingsPage"));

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
  providerSettings: { render: () => <ProviderSettingsPage /> },
};
