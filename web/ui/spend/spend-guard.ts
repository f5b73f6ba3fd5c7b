// Asking before money is spent: every action that may send work to the AI provider asks the owner
// first, and a refusal ends the action without a message. Free of React, so any page can use it.
import type { NodeRun, NodeRunStatus } from "../../domain/engine";
import {
  NoProviderExecutor,
  type ProviderSettings,
  type ProviderSettingsService,
} from "../../domain/ai";
import type { TaskEngine } from "../../domain/engine";
import type { UsageService } from "../../domain/usage";
import { budgetNotice } from "./cost-texts";

/** Before starting or pushing on a run whose next steps call the provider. */
export const RUN_AI_QUESTION =
  "実AI（OpenAI）へリクエストを送ります。少額課金の可能性があります。開始しますか？";
/** Said once, in place of the money questions, while the AI runs on this computer. */
export const LOCAL_AI_NOTICE =
  "この端末のAIで動きます。依頼文は外部へ送られず、料金もかかりません。進めますか？（この確認はこの後は出ません）";
/** Before an approval that lets the run go on to its next AI step. */
export const APPROVE_AI_QUESTION =
  "許可すると編集の続き（追加で実AIが動く可能性）が進みます。追加課金の可能性があります。許可しますか？";

const DONE_NODE_STATUSES: readonly NodeRunStatus[] = ["completed", "skipped", "cancelled"];

/** Whether some agent node of the run has still to run (or run again). */
export function runHasAgentWorkLeft(nodeRuns: readonly Pick<NodeRun, "nodeType" | "status">[]) {
  return nodeRuns.some((n) => n.nodeType === "agent" && !DONE_NODE_STATUSES.includes(n.status));
}

/**
 * Whether pushing the run on may call the provider: the engine was built with a provider (it is
 * switched on and a key is stored) and an agent step of the run has still to run.
 */
export async function runMaySpend(engine: TaskEngine, runId: string): Promise<boolean> {
  return engineCallsAi(engine) && runHasAgentWorkLeft(await engine.getNodeRuns(runId));
}

/** Whether the engine was built with a provider; without one, agent steps fail and cost nothing. */
export function engineCallsAi(engine: TaskEngine): boolean {
  return !(engine.executor instanceof NoProviderExecutor);
}

/** Whether a workflow definition has any step that calls the provider. */
export function definitionCallsAi(definition: { nodes: readonly { type: string }[] }): boolean {
  return definition.nodes.some((n) => n.type === "agent");
}

/**
 * The engine calls the AI only when it is switched on and the chosen connection can be used (a
 * key stored for OpenAI, a model chosen for the AI on this computer); otherwise agent steps fail
 * with advice and cost nothing. A key store that cannot answer counts as no key; the local
 * connection never asks it.
 */
export async function isAiReady(settings: ProviderSettingsService): Promise<boolean> {
  return (await readAiReadiness(settings)).ready;
}

/**
 * The settings and `isAiReady`'s answer. A caller that expects OpenAI (the page showed it a
 * moment ago) sets `askKey`, and the key's status is asked beside the settings instead of after
 * them; the answer is the same either way.
 */
export async function readAiReadiness(
  settings: ProviderSettingsService,
  askKey = false,
): Promise<{ stored: ProviderSettings; ready: boolean }> {
  const keyStatus = askKey ? settings.secretStatus() : undefined;
  keyStatus?.catch(() => undefined);
  const stored = await settings.getOpenAiSettings();
  if (!stored.enabled) return { stored, ready: false };
  if (stored.connection === "local") return { stored, ready: stored.localModelId !== "" };
  const ready = await (keyStatus ?? settings.secretStatus()).then(
    (status) => status.configured,
    () => false,
  );
  return { stored, ready };
}

/** Today's budget notice, or null when there is none or the figures cannot be read. */
export async function budgetNoticeOf(usage: () => Promise<UsageService>): Promise<string | null> {
  try {
    return budgetNotice(await (await usage()).spendSummary());
  } catch {
    return null;
  }
}

/** The usage services whose owner has been told that the AI runs on this computer. */
const toldLocal = new WeakSet<UsageService>();

/** What the question before a paid action is made of, read in one wave. */
interface SpendingFacts {
  service: UsageService | null;
  charges: boolean;
  notice: string | null;
}

/**
 * Whether money is charged and today's budget notice, read together: on this computer's AI the
 * notice goes unused, which costs a read but no round trip.
 */
async function spendingFacts(usage: () => Promise<UsageService>): Promise<SpendingFacts> {
  const service = await usage().catch(() => null);
  const [charges, notice] = await Promise.all([
    service ? service.chargesMoney().catch(() => true) : true,
    budgetNoticeOf(usage),
  ]);
  return { service, charges, notice };
}

/**
 * Asks the question, told about today's budget, before a paid action. While the AI runs on this
 * computer nothing is paid: the owner is told so once instead, and later actions go ahead.
 */
export async function askBeforeSpending(
  question: string,
  usage: () => Promise<UsageService>,
  ask: (question: string) => boolean = (q) => window.confirm(q),
  facts: Promise<SpendingFacts> = spendingFacts(usage),
): Promise<boolean> {
  const { service, charges, notice } = await facts;
  if (service && !charges) {
    if (toldLocal.has(service)) return true;
    const agreed = ask(LOCAL_AI_NOTICE);
    if (agreed) toldLocal.add(service);
    return agreed;
  }
  // What the owner should know about today's budget: passed or near, or that none is set.
  return ask(notice ? `${question}\n\n${notice}` : question);
}

/**
 * True when the action may go ahead: it would not spend, or the owner agreed. `wouldSpend` is
 * asked beside what the question needs, so the question appears only when money may really be
 * spent; when it cannot tell, the owner is asked.
 */
export async function confirmSpend(
  question: string,
  wouldSpend: () => Promise<boolean>,
  usage: () => Promise<UsageService>,
  ask: (question: string) => boolean = (q) => window.confirm(q),
): Promise<boolean> {
  const facts = spendingFacts(usage);
  const spends = await wouldSpend().catch(() => true);
  return !spends || askBeforeSpending(question, usage, ask, facts);
}
