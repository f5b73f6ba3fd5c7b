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

/** The provider flags; a failed read gives both false, silently (they only steer hints). */
async function readProviderFlags(
  services: ServiceRegistry,
): Promise<Pick<ShellData, "providerEnabled" | "keyConfigured">> {
  try {
    const settings = await services.getProviderSettingsService();
    const openAi = await settings.getOpenAiSettings();
    return {
      providerEnabled: openAi.enabled,
      // The AI on this computer needs no key (and the keyring is not asked): a chosen model is
      // what makes it usable.
      keyConfigured:
        openAi.connection === "local"
          ? openAi.localModelId !== ""
          : (await settings.secretStatus("openai")).configured,
    };
  } catch {
    return { providerEnabled: false, keyConfigured: false };
  }
}

/**
 * Reads what the shell shows. `readsAfter` holds back the reads of the company's records (not the
 * company itself, nor what belongs to no company) until it settles: at start-up, the recovery of
 * runs a closed page left behind, so that the guided records meet the runs as it leaves them.
 */
export async function loadShellData(
  services: ServiceRegistry,
  readGuided?: GuidedReader,
  scope?: RefreshScope,
  readsAfter?: Promise<unknown>,
): Promise<RefreshResult> {
  const data: Partial<ShellData> = {};
  const wanted = new Set(scope?.parts ?? ALL_PARTS);
  // The guided reader needs the agents and the runs, which are read anyway when it runs.
  const guided = readGuided && wanted.has("guided");

  // What needs no company goes out beside the company read: the provider flags, and the engine
  // that lists the runs (building it reads the provider settings and asks the key store).
  const provider = wanted.has("provider") ? readProviderFlags(services) : null;
  const engine = wanted.has("runs") || guided ? services.getTaskEngine() : null;
  // Left unread when there is no company; its failure then belongs to no one.
  engine?.catch(() => undefined);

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
  await readsAfter?.catch(() => undefined);

  const agents =
    wanted.has("agents") || guided
      ? (async () => (await services.getAgentService()).listByCompany(companyId))()
      : null;
  const runs = engine && (async () => (await engine).listRuns(companyId))();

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
    provider &&
      (async () => {
        Object.assign(data, await provider);
      })(),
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
