// The page's start-up, begun before anything is drawn: the engine's lease, then the recovery of
// the runs a closed page left moving and the first refresh. The refresh reads the company beside
// the recovery, and the company's records once it is done, so the guided records meet the runs
// as the recovery leaves them: a job whose page died shows as stopped, not as still writing.
import type { ServiceRegistry } from "../../infra/composition-root";
import { claimEngineLease, type EngineLeaseClaim } from "./engine-lease";
import { loadShellData, type GuidedReader, type RefreshResult } from "./refresh";
import { errorText } from "./shell-state";

export interface StartUp {
  lease: EngineLeaseClaim;
  /** The recovery's failure text, or null when it went through. */
  recovery: Promise<string | null>;
  firstRefresh: Promise<RefreshResult>;
}

export function beginStartUp(
  services: ServiceRegistry,
  readGuided: GuidedReader | undefined,
  lease: EngineLeaseClaim = claimEngineLease(),
): StartUp {
  const recovery = lease.held
    .then(() => services.recoverInterruptedOnStartup())
    .then(
      () => null,
      (error: unknown) => errorText(error),
    );
  const firstRefresh = lease.held.then(() =>
    loadShellData(services, readGuided, undefined, recovery),
  );
  return { lease, recovery, firstRefresh };
}
