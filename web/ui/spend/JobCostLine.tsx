// One short line with what a job's run has used so far; nothing while it cannot be read.
import { useEffect, useState } from "react";
import type { CostEstimate } from "../../domain/usage";
import { useServices } from "../shell/services";
import { usageLine } from "./cost-texts";

export interface JobCostLineProps {
  runId: string | null | undefined;
  /** Read again whenever this changes (say, the run's status). */
  refreshKey?: unknown;
}

export function JobCostLine({ runId, refreshKey }: JobCostLineProps) {
  const services = useServices();
  const [cost, setCost] = useState<CostEstimate | null>(null);

  useEffect(() => {
    if (!runId) return;
    let live = true;
    void (async () => {
      const usage = await services.getUsageService();
      const { total } = await usage.runCost(runId);
      if (live) setCost(total);
    })().catch(() => undefined);
    return () => {
      live = false;
    };
  }, [services, runId, refreshKey]);

  if (!runId || !cost) return null;
  return <p className="muted job-cost">この仕事の利用: {usageLine(cost)}</p>;
}
