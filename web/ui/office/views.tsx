// The office's entries for the shell: the full office view and the companion beside the guided
// pages. The companion shows from start-up on, so the office is loaded with the shell.
import type { Agent } from "../../domain/agents";
import type { BeginnerDeliverable, BeginnerJob } from "../guided/state";
import type { ShellContext } from "../shell/shell-context";
import type { PageEntry } from "../shell/page-entry";
import OfficeView, { type OfficeViewProps } from "./OfficeView";

// The shell keeps the full records its readers loaded: agents from the agent service, jobs and
// deliverables from the guided store.
function sceneOf(shell: ShellContext): Omit<OfficeViewProps, "onDone"> {
  const { company, design, agents, guided } = shell.data;
  return {
    companyId: company!.companyId,
    companyName: company!.name,
    theme: design?.theme.theme ?? null,
    agents: agents as readonly Agent[],
    firstJob: guided.first.job as BeginnerJob | null,
    secondJob: guided.second.job as BeginnerJob | null,
    deliverables: guided.deliverables as readonly BeginnerDeliverable[],
  };
}

export const OFFICE_PAGE: PageEntry = {
  render: (shell) => (
    <OfficeView
      {...sceneOf(shell)}
      onDone={() => {
        shell.markOfficeSeen();
        shell.go("home");
      }}
    />
  ),
};

export const OFFICE_COMPANION: PageEntry = {
  render: (shell) => (
    <OfficeView
      {...sceneOf(shell)}
      mode="companion"
      onDone={() => shell.go("home")}
      onOpenFullOffice={() => shell.go("office")}
    />
  ),
};
