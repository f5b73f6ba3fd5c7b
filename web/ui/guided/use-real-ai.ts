// The real-AI operations over this page load's services.
import { useCallback, useMemo, useState } from "react";
import { ensureArticlePipeline } from "../../domain/ai";
import { articlePipelineServices, type ServiceRegistry } from "../../infra/composition-root";
import { useServices } from "../shell/services";
import { isAiReady } from "../spend/spend-guard";
import { RealAiJobs, type RealAiServices } from "./state/real-ai";
import { useLoadOnOpen } from "./use-load-on-open";

/**
 * The guided flow's view of the registry: AI readiness is the provider switch and a usable
 * connection (a stored key for OpenAI, a chosen model on this computer).
 */
export function realAiServicesOf(registry: ServiceRegistry): RealAiServices {
  return {
    engine: registry.getTaskEngine,
    workflows: registry.getWorkflowService,
    store: registry.getGuidedStore,
    isOpenAiReady: async () => isAiReady(await registry.getProviderSettingsService()),
    ensureArticlePipeline: async (companyId) => {
      const [pipelineServices, store] = await Promise.all([
        articlePipelineServices(registry),
        registry.getGuidedStore(),
      ]);
      return ensureArticlePipeline(companyId, pipelineServices, {
        alsoRecord: (tx, { workflowId }) =>
          store.recordArticleWorkflowId(tx, companyId, workflowId),
      });
    },
  };
}

export function useRealAiJobs(): RealAiJobs {
  const services = useServices();
  return useMemo(() => new RealAiJobs(realAiServicesOf(services)), [services]);
}

/**
 * Whether the chosen connection is the AI on this computer, read when the page opens: its work
 * is neither sent out nor paid for, so the pages say so instead of naming OpenAI's charges.
 */
export function useAiOnThisComputer(): boolean {
  const services = useServices();
  const [onThisComputer, setOnThisComputer] = useState(false);
  const load = useCallback(
    async () =>
      (await (await services.getProviderSettingsService()).getOpenAiSettings()).connection ===
      "local",
    [services],
  );
  useLoadOnOpen(load, (outcome) => setOnThisComputer(outcome.ok && outcome.value));
  return onThisComputer;
}
