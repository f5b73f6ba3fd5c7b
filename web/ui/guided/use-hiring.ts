// What both hiring pages do: list the company's employees, and hire one (draft, then activate).
import { useCallback, useState, type FormEvent } from "react";
import type { Agent, CreateAgentInput } from "../../domain/agents";
import { useServices } from "../shell/services";
import { failureMessage } from "./page-parts";
import { useLoadOnOpen } from "./use-load-on-open";

export interface Hiring {
  /** The company's employees; null while they load. */
  agents: Agent[] | null;
  error: string | null;
  busy: boolean;
  /** Hires from `input()` on a form's submit; `noVersionMessage` says that no version came back. */
  hire(event: FormEvent, input: () => CreateAgentInput, noVersionMessage: string): Promise<void>;
}

export function useHiring(companyId: string, onHired: (agent: Agent) => void): Hiring {
  const services = useServices();
  const [agents, setAgents] = useState<Agent[] | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);

  const loadAgents = useCallback(
    async () => (await services.getAgentService()).listByCompany(companyId),
    [services, companyId],
  );
  useLoadOnOpen(loadAgents, (outcome) => {
    if (outcome.ok) {
      setAgents(outcome.value);
    } else {
      setError(failureMessage(outcome.failure, "読み込みに失敗しました"));
      setAgents([]);
    }
  });

  const hire = async (
    event: FormEvent,
    input: () => CreateAgentInput,
    noVersionMessage: string,
  ) => {
    event.preventDefault();
    setBusy(true);
    setError(null);
    try {
      const agentService = await services.getAgentService();
      const created = await agentService.createDraftFromManual(input());
      const versionId = created.versions[0]?.agentVersionId;
      if (!versionId) throw new Error(noVersionMessage);
      const activated = await agentService.activate(created.agent.agentId, versionId, created);
      onHired(activated.agent);
    } catch (failure) {
      setError(failureMessage(failure, "採用に失敗しました"));
    } finally {
      setBusy(false);
    }
  };

  return { agents, error, busy, hire };
}
