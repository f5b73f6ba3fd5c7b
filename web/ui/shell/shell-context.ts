// What a page entry in the view table can read from the shell and do through it. Every callback
// a page receives is built from these operations.
import type {
  BusinessDesign,
  BusinessDesignPatch,
  Certainty,
  CertaintySection,
} from "../../domain/design";
import type { CompanionPrefs } from "./companion-prefs";
import type { RefreshPart } from "./refresh";
import type { GuidedJob, GuidedSlot, ShellData, ViewId } from "./shell-state";

export interface ShellContext {
  data: ShellData;
  /** Whether a refresh has been taken in; before that, `data` is the empty state. */
  loaded: boolean;
  view: ViewId;
  busy: boolean;
  banner: string | null;
  /** The business design hand-off as indented JSON text, once generated. */
  handoffText: string | null;
  selectedAgentId: string | null;
  selectedWorkflowId: string | null;
  selectedRunId: string | null;
  companion: CompanionPrefs;

  /** Switches the view without reloading anything. */
  go(view: ViewId): void;
  /** Runs the full refresh (or only the parts a page changed), then switches the view. */
  refreshThen(view: ViewId, parts?: readonly RefreshPart[]): Promise<void>;
  /** Records a job a page created or changed; its approved flag follows the job. */
  setGuidedJob(slot: GuidedSlot, job: GuidedJob): void;
  setDesign(design: BusinessDesign): void;
  setCompanion(prefs: CompanionPrefs): void;
  markOfficeSeen(): void;
  openAgent(agentId: string): void;
  openWorkflow(workflowId: string): void;
  openRun(runId: string): void;

  /** Business design operations; each sets the busy flag and reports failures in the banner. */
  design: {
    open(): Promise<void>;
    save(patch: BusinessDesignPatch): Promise<void>;
    complete(): Promise<void>;
    setCertainty(section: CertaintySection, fieldKey: string, certainty: Certainty): Promise<void>;
    generateHandoff(): Promise<void>;
  };
}
