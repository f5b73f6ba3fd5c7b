// The real-AI operations over this page load's services.
import { useMemo } from "react";
import { ensureArticlePipeline } from "../../domain/ai";
import type { ServiceRegistry } from "../../infra/composition-root";
import { useServices } from "../shell/services";
import { RealAiJobs, type RealAiServices } from "./state/real-ai";

/** The guided flow's view of the registry: AI readiness is the provider switch and a stored key. */
export function realAiServicesOf(registry: ServiceRegistry): RealAiServices {
  return {
    engine: registry.getTaskEngine,
    workflows: registry.getWorkflowService,
    store: registry.getGuidedStore,
    isOpenAiReady: async () => {
      const settings = await registry.getProviderSettingsService();
      const [openAi, secret] = await Promise.all([
        settings.getOpenAiSettings(),
        settings.secretStatus("openai"),
      ]);
      return openAi.enabled && secret.configured;
    },
    ensureArticlePipeline: async (companyId) =>
      ensureArticlePipeline(
        companyId,
        await registry.getAgentService(),
        await registry.getWorkflowService(),
      ),
  };
}

export function useRealAiJobs(): RealAiJobs {
  const services = useServices();
  return useMemo(() => new RealAiJobs(realAiServicesOf(services)), [services]);
}
