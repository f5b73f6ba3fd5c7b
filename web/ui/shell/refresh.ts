// The full refresh: reloads everything the home screen and the guided pages read. Steps run one
// after another; a failed step leaves what earlier steps loaded and names itself in the banner.
import type { WorkflowRun } from "../../domain/engine";
import type { ServiceRegistry } from "../../infra/composition-root";
import {
  EMPTY_DATA,
  errorText,
  firstResumableRun,
  type GuidedState,
  type ShellData,
} from "./shell-state";

/** What the refresh read before the guided records: the agents' names in list order, the runs. */
export interface GuidedReadContext {
  agentNames: readonly string[];
  runs: readonly WorkflowRun[];
}

/** Reads the guided records of a company. */
export type GuidedReader = (
  services: ServiceRegistry,
  companyId: string,
  context: GuidedReadContext,
) => Promise<GuidedState>;

export interface RefreshResult {
  /** The fields that were loaded; a field left out keeps its current value. */
  data: Partial<ShellData>;
  banner: string | null;
}

export async function loadShellData(
  services: ServiceRegistry,
  readGuided?: GuidedReader,
): Promise<RefreshResult> {
  let banner: string | null = null;
  const data: Partial<ShellData> = {};
  const fail = (error: unknown) => {
    banner = errorText(error);
  };

  let company;
  try {
    company = await (await services.getCompanyService()).getCompany();
  } catch (error) {
    fail(error);
    return { data, banner };
  }
  if (!company) return { data: { ...EMPTY_DATA }, banner };
  data.company = company;

  try {
    data.design = await (
      await services.getBusinessDesignService()
    ).getForCompany(company.companyId);
  } catch (error) {
    fail(error);
  }

  try {
    data.agents = await (await services.getAgentService()).listByCompany(company.companyId);
  } catch (error) {
    fail(error);
  }

  // The provider flags only steer the home screen's hints; a failed read is not worth a banner.
  try {
    const settings = await services.getProviderSettingsService();
    const openAi = await settings.getOpenAiSettings();
    data.providerEnabled = openAi.enabled;
    // The AI on this computer needs no key (and the keyring is not asked): a chosen model is
    // what makes it usable.
    data.keyConfigured =
      openAi.connection === "local"
        ? openAi.localModelId !== ""
        : (await settings.secretStatus("openai")).configured;
  } catch {
    data.providerEnabled = false;
    data.keyConfigured = false;
  }

  // A run read that fails only hides the resume hint; it is not worth a banner either.
  let runs: WorkflowRun[] = [];
  try {
    runs = await (await services.getTaskEngine()).listRuns(company.companyId);
    data.resumableRunId = firstResumableRun(runs);
  } catch {
    data.resumableRunId = null;
  }

  if (readGuided) {
    try {
      const names = (data.agents ?? []).map((agent) => agent.displayName);
      data.guided = await readGuided(services, company.companyId, { agentNames: names, runs });
    } catch (error) {
      fail(error);
    }
  }

  return { data, banner };
}
