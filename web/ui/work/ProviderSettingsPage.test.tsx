import { screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, describe, expect, it, vi } from "vitest";
import { answers } from "../../test-support/fake-openai";
import { renderWithServices } from "../../test-support/render";
import { workWorldPerFile } from "../../test-support/work-fixture";
import { engineCallsAi } from "../spend/spend-guard";
import ProviderSettingsPage from "./ProviderSettingsPage";

const world = workWorldPerFile();
afterEach(() => vi.restoreAllMocks());

/** Saving rebuilds the engine too; on a busy machine that takes a while. */
const SLOW = { timeout: 5000 };
const SAVED = "設定を保存しました（次回の仕事実行から反映）。";
const button = (name: string) => screen.getByRole("button", { name }) as HTMLButtonElement;

async function openPage(onDone?: () => void) {
  const registry = world.services();
  renderWithServices(<ProviderSettingsPage onDone={onDone} />, registry);
  await screen.findByRole("heading", { name: "OpenAI" });
  return registry;
}

describe("the AI connection page", () => {
  it("stores the key without showing it again, switches OpenAI on and rebuilds the engine", async () => {
    const onDone = vi.fn();
    const registry = await openPage(onDone);
    expect(await screen.findByText("キー状態: 未登録")).toBeTruthy();
    expect(button("接続テスト（課金の可能性あり）").disabled).toBe(true);

    const keyField = screen.getByLabelText("APIキー（保存後は再表示しません）") as HTMLInputElement;
    const enable = screen.getByRole("checkbox", { name: "有効にする" });
    // The page reads as its steps do: the key first, then the switch.
    expect(
      keyField.compareDocumentPosition(enable) & Node.DOCUMENT_POSITION_FOLLOWING,
    ).toBeTruthy();
    expect(button("キーを保存").className).toContain("primary-cta");
    await userEvent.type(keyField, "sk-test-secret-9876");
    await userEvent.click(button("キーを保存"));
    expect(
      await screen.findByText(
        "APIキーをOSの資格情報ストアに保存しました。キーは画面・ログ・DBに残りません。",
      ),
    ).toBeTruthy();
    expect(keyField.value).toBe("");
    expect(screen.getByText(/^キー状態: 登録済み（/).textContent).not.toContain("secret");

    await userEvent.click(enable);
    expect(await screen.findByText(SAVED, {}, SLOW)).toBeTruthy();
    expect(engineCallsAi(await registry.getTaskEngine())).toBe(true);
    // Done here: the way on is the page's one primary button.
    expect(button("キーを保存").className).not.toContain("primary-cta");
    await userEvent.click(button("ホームへ戻る（次へ）"));
    expect(button("ホームへ戻る（次へ）").className).toContain("primary-cta");
    expect(onDone).toHaveBeenCalledOnce();
  });

  it("shows the settings when the keyring cannot be read, and says what to do about the key", async () => {
    const registry = world.services();
    const settings = await registry.getProviderSettingsService();
    vi.spyOn(settings, "secretStatus").mockRejectedValue(
      "secret_store_failed: Credential store operation failed",
    );
    renderWithServices(<ProviderSettingsPage />, registry);
    expect(await screen.findByRole("checkbox", { name: "有効にする" })).toBeTruthy();
    expect(screen.getByText("キー状態: 読み取れませんでした")).toBeTruthy();
    expect(screen.getByRole("alert").textContent).toContain("キーリング");
  });

  it("an emptied timeout shows the default and is saved when the field is left", async () => {
    const registry = await openPage();
    const timeout = screen.getByLabelText("待ち時間の上限（ミリ秒）") as HTMLInputElement;
    const settings = await registry.getProviderSettingsService();
    await userEvent.tripleClick(timeout);
    await userEvent.keyboard("3000");
    await userEvent.tab();
    await waitFor(
      async () => expect((await settings.getOpenAiSettings()).timeoutMs).toBe(3000),
      SLOW,
    );

    await waitFor(() => expect(timeout.disabled).toBe(false), SLOW);
    await userEvent.clear(timeout);
    expect(timeout.value).toBe("120000");
    await userEvent.tab();
    await waitFor(
      async () => expect((await settings.getOpenAiSettings()).timeoutMs).toBe(120000),
      SLOW,
    );
    expect(await screen.findByText(SAVED, {}, SLOW)).toBeTruthy();
  });

  it.each([
    {
      answer: answers.reply("pong", "gpt-4o-mini-2024"),
      shown: "接続テスト成功（model=gpt-4o-mini-2024）。",
    },
    { answer: answers.status(401), shown: /^接続テスト失敗: ./ },
  ])("reports the connection test: $shown", async ({ answer, shown }) => {
    const registry = await openPage();
    await (await registry.getProviderSettingsService()).setSecret("sk-test-0123456789");
    renderWithServices(<ProviderSettingsPage />, registry);
    const tests = await screen.findAllByRole("button", { name: "接続テスト（課金の可能性あり）" });
    const enabled = tests.at(-1) as HTMLButtonElement;
    await waitFor(() => expect(enabled.disabled).toBe(false));
    world.fake().queue(answer);
    const confirm = vi.spyOn(window, "confirm").mockReturnValue(true);
    await userEvent.click(enabled);
    expect(await screen.findByText(shown)).toBeTruthy();
    expect(confirm).toHaveBeenCalledOnce();
  });

  it("sends no test and deletes no key when the owner declines", async () => {
    const registry = await openPage();
    const settings = await registry.getProviderSettingsService();
    await settings.setSecret("sk-test-0123456789");
    renderWithServices(<ProviderSettingsPage />, registry);
    const remove = (await screen.findAllByRole("button", { name: "キーを削除" })).at(-1)!;
    await waitFor(() => expect((remove as HTMLButtonElement).disabled).toBe(false));
    vi.spyOn(window, "confirm").mockReturnValue(false);
    await userEvent.click(remove);
    await userEvent.click(
      screen.getAllByRole("button", { name: "接続テスト（課金の可能性あり）" }).at(-1)!,
    );
    expect(world.fake().calls).toHaveLength(0);
    expect((await settings.secretStatus()).configured).toBe(true);

    vi.spyOn(window, "confirm").mockReturnValue(true);
    await userEvent.click(remove);
    expect(await screen.findByText("APIキーを削除しました。")).toBeTruthy();
    expect((await settings.secretStatus()).configured).toBe(false);
  });
});
