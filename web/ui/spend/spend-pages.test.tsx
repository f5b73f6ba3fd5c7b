// What the owner is told about spending: today's estimate against the budget on the AI
// connection page, the price list behind it, and the budget in the questions before paid work.
import { screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { beforeAll, describe, expect, it, vi } from "vitest";
import type { ServiceRegistry } from "../../infra/composition-root";
import { answers } from "../../test-support/fake-openai";
import { renderWithServices } from "../../test-support/render";
import {
  articleCompany,
  articleResponder,
  connectAi,
  queuedRun,
  runToApproval,
  workWorldPerFile,
  type ArticleCompany,
} from "../../test-support/work-fixture";
import ProviderSettingsPage from "../work/ProviderSettingsPage";
import RunDetailPage from "../work/RunDetailPage";
import { askBeforeSpending, RUN_AI_QUESTION } from "./spend-guard";

const world = workWorldPerFile();
let registry: ServiceRegistry;
let company: ArticleCompany;

const setBudget = async (dailyBudgetUsd: number) =>
  (await registry.getProviderSettingsService()).saveOpenAiSettings({ dailyBudgetUsd });

// One writer reply of a million prompt tokens on gpt-4o-mini: $0.15 under the default prices.
beforeAll(async () => {
  registry = world.services();
  await connectAi(registry);
  company = await articleCompany(registry);
  world.fake().queue(answers.usedTokens(1_000_000, 0, { draft: "下書き", headline: "朝" }));
  await runToApproval(registry, company);
});

describe("the question before paid work", () => {
  it.each([
    [5, null],
    [0.18, "本日の予算の8割を超えました（本日の推定利用額 $0.15 / 上限 $0.18）。"],
    [0.15, "本日の予算を超えています（本日の推定利用額 $0.15 / 上限 $0.15）。"],
    [0.1, "本日の予算を超えています（本日の推定利用額 $0.15 / 上限 $0.10）。"],
    [0, "1日の目安予算は設定されていません（本日の推定利用額 $0.15 / 上限 未設定）。"],
  ])("with a budget of $%s adds %s", async (budget, notice) => {
    await setBudget(budget);
    const ask = vi.fn(() => false);
    expect(await askBeforeSpending("Q", registry.getUsageService, ask)).toBe(false);
    expect(ask.mock.calls).toEqual([[notice ? `Q\n\n${notice}` : "Q"]]);
  });

  it("is told the budget is passed when the run page pushes a run on by itself", async () => {
    await setBudget(0.01);
    world.fake().setDefault(articleResponder);
    const run = await queuedRun(registry, company);
    const confirm = vi.spyOn(window, "confirm").mockReturnValue(false);
    renderWithServices(
      <RunDetailPage runId={run.workflowRunId} onBack={() => undefined} />,
      registry,
    );
    await waitFor(() => expect(confirm).toHaveBeenCalledOnce());
    expect(confirm.mock.calls[0][0]).toBe(
      `${RUN_AI_QUESTION}\n\n本日の予算を超えています（本日の推定利用額 $0.15 / 上限 $0.01）。`,
    );
    confirm.mockRestore();
  });
});

describe("the AI connection page", () => {
  it("shows today's estimate against the budget and this month's, and follows a price edit", async () => {
    await setBudget(5);
    renderWithServices(<ProviderSettingsPage />, registry);
    expect(await screen.findByText("本日の推定利用額 $0.15 / 上限 $5.00")).toBeTruthy();
    expect(screen.getByText(/^今月の推定利用額 /).textContent).toBe(
      "今月の推定利用額 $0.15（トークン 1,000,000）",
    );
    expect(screen.queryByText(/本日の予算/)).toBeNull();

    const input = screen.getByLabelText("gpt-4o-mini の入力の料金");
    await waitFor(() => expect((input as HTMLInputElement).disabled).toBe(false));
    await userEvent.tripleClick(input);
    await userEvent.keyboard("10");
    await userEvent.tab();
    expect(await screen.findByText("本日の推定利用額 $10.00 / 上限 $5.00")).toBeTruthy();
    expect(screen.getByText(/^本日の予算を超えています/).textContent).toBe(
      "本日の予算を超えています（本日の推定利用額 $10.00 / 上限 $5.00）。",
    );

    // A price the owner cannot mean is refused in Japanese, and the stored one stays.
    await userEvent.tripleClick(input);
    await userEvent.keyboard("-1");
    await userEvent.tab();
    expect(await screen.findByText(/^料金は0から10000までの数字で入力してください/)).toBeTruthy();
    expect((input as HTMLInputElement).value).toBe("10");
    await (
      await registry.getUsageService()
    ).savePrice({
      providerId: "openai",
      modelId: "gpt-4o-mini",
      inputUsdPerMillion: 0.15,
      outputUsdPerMillion: 0.6,
    });
  });
});
