import { screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, describe, expect, it, vi } from "vitest";
import { foundShop } from "../../test-support/company-fixture";
import { renderWithServices } from "../../test-support/render";
import { articleWorldPerFile, connectAi } from "../../test-support/work-fixture";
import CeoRequestPage, { estimateRunCost } from "./CeoRequestPage";

describe("estimateRunCost", () => {
  it.each([
    ["gpt-4o-mini", 2, 0.04],
    ["gpt-4.1-mini", 2, 0.04],
    ["gpt-4o", 2, 0.16],
    ["gpt-4.1", 0, 0.08],
  ])("%s with %i agent steps costs about $%d", (model, steps, dollars) => {
    expect(estimateRunCost(model, steps)).toBe(dollars);
  });
});

describe("the CEO request page", () => {
  const world = articleWorldPerFile();
  afterEach(() => vi.restoreAllMocks());

  const button = (name: string) => screen.getByRole("button", { name });

  it("prepares the article workflow, confirms in its panel and opens the run waiting for approval", async () => {
    const registry = world.services();
    await foundShop(registry);
    const settings = await registry.getProviderSettingsService();
    await settings.saveOpenAiSettings({ enabled: true });
    const onOpenRun = vi.fn();
    renderWithServices(<CeoRequestPage onOpenRun={onOpenRun} />, registry);

    // Switched on but without a key, the AI is not ready and nothing is confirmed.
    expect(await screen.findByText("AI接続: 未設定（「AIをつなぐ」へ）")).toBeTruthy();
    expect(screen.getByText(/まだ使える手順がありません。/)).toBeTruthy();
    await userEvent.type(
      screen.getByRole("textbox", { name: "依頼内容（自然言語）" }),
      "朝の記事を書いて",
    );
    await userEvent.click(button("内容を確認して実行…"));
    expect((await screen.findByRole("alert")).textContent).toMatch(/^AIが未設定です。/);
    expect(screen.queryByRole("dialog")).toBeNull();

    vi.spyOn(window, "confirm").mockReturnValue(true);
    await userEvent.click(button("記事の仕事手順を用意する"));
    expect(
      await screen.findByText(
        /^記事の仕事手順を用意しました: 記事の仕事手順 /,
        {},
        { timeout: 10000 },
      ),
    ).toBeTruthy();
    expect(screen.getByRole("radio")).toHaveProperty("checked", true);

    await connectAi(registry);
    await userEvent.click(button("候補を更新"));
    expect(await screen.findByText("AI接続: 準備OK")).toBeTruthy();
    await userEvent.click(button("内容を確認して実行…"));
    const panel = await screen.findByRole("dialog", { name: "実行の最終確認" });
    expect(panel.textContent).toContain("朝の記事を書いて");
    expect(panel.textContent).toContain("約 $0.04");
    expect(world.fake().calls).toHaveLength(0);

    await userEvent.click(button("開始する"));
    await waitFor(() => expect(onOpenRun).toHaveBeenCalledOnce(), { timeout: 10000 });
    const engine = await registry.getTaskEngine();
    expect((await engine.getRun(onOpenRun.mock.calls[0][0]))?.status).toBe("waiting_approval");
    expect(world.fake().calls).toHaveLength(1);
  });
});
