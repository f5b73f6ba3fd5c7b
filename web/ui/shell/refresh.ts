// The full refresh: reloads everything the home screen and the guided pages read. Once the company
// is known, every read goes out at once; a failed read leaves the others' results and names
// itself in the banner.
import type { Company } from "../../domain/company";
import type { WorkflowRun } from "../../domain/engine";
import type { ServiceRegistry } from "../../infra/composition-root";
import {
  EMPTY_DATA,
  errorText,
  firstResumableRun,
  type GuidedState,
  type ShellData,
} from "./shell-state";

/** What the refresh reads beside the guided records: the agents' names in list order, the runs. */
export interface GuidedReadContext {
  agentNames: readonly string[];
  runs: readonly WorkflowRun[];
}

/**
 * Reads the guided records of a company. The context arrives while the reader's own reads are
 * out, so a reader awaits it only where it needs it.
 */
export type GuidedReader = (
  services: ServiceRegistry,
  companyId: string,
  context: Promise<GuidedReadContext>,
) => Promise<GuidedState>;

/** The parts of the shell's data a refresh can be limited to. */
export type RefreshPart = "design" | "agents" | "provider" | "runs" | "guided";

export const ALL_PARTS: readonly RefreshPart[] = ["design", "agents", "provider", "runs", "guided"];

/** A refresh limited to some parts of a company the shell already holds. */
export interface RefreshScope {
  parts: readonly RefreshPart[];
  company: Company;
}

export interface RefreshResult {
  /** The fields that were loaded; a field left out keeps its current value. */
  data: Partial<ShellData>;
  banner: string | null;
}

export async function loadShellData(
  services: ServiceRegistry,
  readGuided?: GuidedReader,
  scope?: RefreshScope,
): Promise<RefreshResult> {
  const data: Partial<ShellData> = {};
  const wanted = new Set(scope?.parts ?? ALL_PARTS);

  let company: Company | null | undefined = scope?.company;
  if (!company) {
    try {
      company = await (await services.getCompanyService()).getCompany();
    } catch (error) {
      return { data, banner: errorText(error) };
    }
    if (!company) return { data: { ...EMPTY_DATA }, banner: null };
    data.company = company;
  }
  const { companyId } = company;

  // The guided reader needs the agents and the runs, which are read anyway when it runs.
  const guided = readGuided && wanted.has("guided");
  const agents =
    wanted.has("agents") || guided
      ? (async () => (await services.getAgentService()).listByCompany(companyId))()
      : null;
  const runs =
    wanted.has("runs") || guided
      ? (async () => (await services.getTaskEngine()).listRuns(companyId))()
      : null;

  // Failures in the order of the fields, so that the banner names the last one as before.
  const failures: (string | null)[] = [];
  const step = async (run: () => Promise<void>, quiet?: () => void) => {
    const index = failures.push(null) - 1;
    try {
      await run();
    } catch (error) {
      if (quiet) quiet();
      else failures[index] = errorText(error);
    }
  };

  await Promise.all([
    wanted.has("design") &&
      step(async () => {
        data.design = await (await services.getBusinessDesignService()).getForCompany(companyId);
      }),
    agents &&
      wanted.has("agents") &&
      step(async () => {
        data.agents = await agents;
      }),
    // The provider flags only steer the home screen's hints; a failed read is not worth a banner.
    wanted.has("provider") &&
      step(
        async () => {
          const settings = await services.getProviderSettingsService();
          const openAi = await settings.getOpenAiSettings();
          data.providerEnabled = openAi.enabled;
          // The AI on this computer needs no key (and the keyring is not asked): a chosen model
          // is what makes it usable.
          data.keyConfigured =
            openAi.connection === "local"
              ? openAi.localModelId !== ""
              : (await settings.secretStatus("openai")).configured;
        },
        () => {
          data.providerEnabled = false;
          data.keyConfigured = false;
        },
      ),
    // A run read that fails only hides the resume hint; it is not worth a banner either.
    runs &&
      wanted.has("runs") &&
      step(
        async () => {
          data.resumableRunId = firstResumableRun(await runs);
        },
        () => {
          data.resumableRunId = null;
        },
      ),
    guided &&
      step(async () => {
        const context = Promise.all([
          agents!.then(
            (list) => list.map((agent) => agent.displayName),
            () => [],
          ),
          runs!.catch((): WorkflowRun[] => []),
        ]).then(([agentNames, list]) => ({ agentNames, runs: list }));
        data.guided = await readGuided(services, companyId, context);
      }),
  ]);

  return { data, banner: failures.filter((text) => text !== null).at(-1) ?? null };
}
