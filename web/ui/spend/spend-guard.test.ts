import { describe, expect, it, vi } from "vitest";
import type { NodeRunStatus, NodeType } from "../../domain/engine";
import type { UsageService } from "../../domain/usage";
import { confirmSpend, LOCAL_AI_NOTICE, runHasAgentWorkLeft } from "./spend-guard";

/** A day well inside its budget: the question goes out as it is. */
const calmDay = async () =>
  ({
    chargesMoney: async () => true,
    spendSummary: async () => ({
      today: { tokens: { promptTokens: 0, completionTokens: 0, totalTokens: 0 }, costUsd: 0 },
      budgetUsd: 5,
      state: "under",
    }),
  }) as unknown as UsageService;

const nodes = (...list: [NodeType, NodeRunStatus][]) =>
  list.map(([nodeType, status]) => ({ nodeType, status }));

describe("an agent step still to run is what may cost money", () => {
  it.each([
    ["a queued article run", nodes(["start", "ready"], ["agent", "pending"]), true],
    [
      "the editor after an approval",
      nodes(["agent", "completed"], ["human_approval", "waiting_approval"], ["agent", "pending"]),
      true,
    ],
    ["a failed agent to retry", nodes(["start", "completed"], ["agent", "failed"]), true],
    ["an interrupted agent to resume", nodes(["agent", "interrupted"]), true],
    [
      "every agent done",
      nodes(["agent", "completed"], ["human_approval", "ready"], ["end", "pending"]),
      false,
    ],
    ["cancelled or skipped agents", nodes(["agent", "cancelled"], ["agent", "skipped"]), false],
    ["no agent at all", nodes(["start", "ready"], ["end", "pending"]), false],
  ])("%s", (_, runNodes, expected) => {
    expect(runHasAgentWorkLeft(runNodes)).toBe(expected);
  });
});

describe("confirmSpend", () => {
  it.each([
    { spends: true, answer: true, asked: true, goes: true },
    { spends: true, answer: false, asked: true, goes: false },
    { spends: false, answer: false, asked: false, goes: true },
  ])("would spend $spends, owner says $answer: asked $asked, goes ahead $goes", async (c) => {
    const ask = vi.fn(() => c.answer);
    expect(await confirmSpend("Q", async () => c.spends, calmDay, ask)).toBe(c.goes);
    expect(ask).toHaveBeenCalledTimes(c.asked ? 1 : 0);
  });

  it("asks no money question on this computer's AI, and says so only once agreed", async () => {
    const localService = {
      chargesMoney: async () => false,
      spendSummary: () => Promise.reject(new Error("budget unreadable")),
    } as unknown as UsageService;
    const onThisComputer = async () => localService;
    const ask = vi.fn().mockReturnValueOnce(false).mockReturnValue(true);
    const spends = async () => true;

    expect(await confirmSpend("Q", spends, onThisComputer, ask)).toBe(false);
    expect(await confirmSpend("Q", spends, onThisComputer, ask)).toBe(true);
    expect(await confirmSpend("Q", spends, onThisComputer, ask)).toBe(true);
    expect(ask.mock.calls).toEqual([[LOCAL_AI_NOTICE], [LOCAL_AI_NOTICE]]);
  });

  it("reads today's budget beside asking whether the action would spend", async () => {
    let budgetRead!: () => void;
    const read = new Promise<void>((resolve) => (budgetRead = resolve));
    const watched = async () => {
      const service = await calmDay();
      const summary = service.spendSummary.bind(service);
      return Object.assign(service, {
        spendSummary: () => (budgetRead(), summary()),
      }) as UsageService;
    };
    // Would the budget be read only after this answers, the two would wait on each other.
    const spendsOnceBudgetRead = () => read.then(() => true);
    expect(await confirmSpend("Q", spendsOnceBudgetRead, watched, () => true)).toBe(true);
  });

  it("asks when it cannot tell whether the action would spend", async () => {
    const ask = vi.fn(() => false);
    const unknown = () => Promise.reject(new Error("db gone"));
    expect(await confirmSpend("Q", unknown, calmDay, ask)).toBe(false);
    expect(ask).toHaveBeenCalledWith("Q");
  });
});
