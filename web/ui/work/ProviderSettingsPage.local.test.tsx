// The AI connection page choosing the AI on this computer, on a desktop without a keyring.
import { cleanup, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, describe, expect, it, vi } from "vitest";
import { answers, fakeOpenAiPerFile } from "../../test-support/fake-openai";
import { recordingInvoke } from "../../test-support/host";
import { renderWithServices, servicesPerFile } from "../../test-support/render";
import { engineCallsAi } from "../spend/spend-guard";
import ProviderSettingsPage from "./ProviderSettingsPage";

const local = fakeOpenAiPerFile();
const services = servicesPerFile({ noSecretService: true });
afterEach(() => vi.restoreAllMocks());

const SLOW = { timeout: 5000 };
const SAVED = "設定を保存しました（次回の仕事実行から反映）。";
const button = (name: string) => screen.getByRole("button", { name }) as HTMLButtonElement;

/** Clicks once the page has finished what it was doing (a save reloads the figures after). */
async function press(name: string) {
  await waitFor(() => expect(button(name).disabled).toBe(false), SLOW);
  await userEvent.click(button(name));
}

async function retype(label: string, text: string) {
  const field = screen.getByLabelText(label) as HTMLInputElement;
  await waitFor(() => expect(field.disabled).toBe(false), SLOW);
  await userEvent.clear(field);
  await userEvent.type(field, text);
  await userEvent.tab();
  // The save runs with the page busy; the field comes back once it is stored.
  await waitFor(() => expect(field.disabled).toBe(false), SLOW);
  expect(screen.getByText(SAVED)).toBeTruthy();
}

describe("the AI connection page with the AI on this computer", () => {
  it("sets up the local server with its model list and tests it without a money question", async () => {
    const registry = services();
    renderWithServices(<ProviderSettingsPage />, registry);
    await screen.findByRole("heading", { name: "OpenAI" });

    await userEvent.click(screen.getByRole("radio", { name: /^この端末のAI/ }));
    expect(await screen.findByRole("heading", { name: "この端末のAI" }, SLOW)).toBeTruthy();
    expect(screen.queryByLabelText("APIキー（保存後は再表示しません）")).toBeNull();
    expect(screen.queryByRole("heading", { name: "はじめての手順" })).toBeNull();
    // The spend card says what this connection costs, not where OpenAI's bill is read.
    const spend = screen.getByRole("heading", { name: "AIの利用額（推定）" }).parentElement!;
    expect(spend.textContent).toContain("いまは「この端末のAI」を使っています。");
    expect(spend.textContent).not.toContain("管理画面");
    await retype("アドレス（この端末の http:// だけ）", local().baseUrl);

    local().queue(answers.models("llama3.2", "qwen2.5:7b"));
    await press("モデル一覧を読み込む");
    expect(await screen.findByText("この端末のAIのモデルを2件読み込みました。")).toBeTruthy();
    const options = [...document.querySelectorAll("#local-ai-models option")];
    expect(options.map((o) => o.getAttribute("value"))).toEqual(["llama3.2", "qwen2.5:7b"]);
    await retype("モデル（一覧から選ぶか、名前を入力）", "qwen2.5:7b");
    await userEvent.click(screen.getByRole("checkbox", { name: "有効にする" }));
    await waitFor(async () => expect(engineCallsAi(await registry.getTaskEngine())).toBe(true));

    const confirm = vi.spyOn(window, "confirm").mockReturnValue(false);
    local().queue(answers.reply({ ok: true }, "qwen2.5:7b"));
    await press("接続テスト");
    expect(await screen.findByText("接続テスト成功（model=qwen2.5:7b）。")).toBeTruthy();
    local().queue(answers.html());
    await press("接続テスト");
    expect(
      await screen.findByText(
        "接続テスト失敗: このアドレスではAIとは別のものが答えました。AIのアプリのアドレスと番号（ポート）を確かめてください。",
      ),
    ).toBeTruthy();
    expect(confirm).not.toHaveBeenCalled();
    expect(local().calls.at(-1)?.body.model).toBe("qwen2.5:7b");
    expect(local().calls.every((call) => call.headers.authorization === undefined)).toBe(true);
  });

  it("opens on the local connection without asking the keyring, and says when the list cannot be read", async () => {
    let watched: string[] = [];
    const registry = services((invoke) => {
      const recording = recordingInvoke(invoke);
      watched = recording.commands;
      return recording.invoke;
    });
    await (
      await registry.getProviderSettingsService()
    ).saveOpenAiSettings({ connection: "local", localBaseUrl: "http://127.0.0.1:9" });
    cleanup();
    renderWithServices(<ProviderSettingsPage />, registry);
    await screen.findByRole("heading", { name: "この端末のAI" });
    await press("モデル一覧を読み込む");
    expect(
      await screen.findByText(
        "モデル一覧を読めませんでした: この端末のAIが動いていません。AIのアプリ（サーバー）を起動してから、もう一度試してください。（モデル名は手で入力できます）",
      ),
    ).toBeTruthy();
    expect(screen.queryByText(/キーリング/)).toBeNull();
    expect(watched.filter((command) => command.startsWith("provider_secret_"))).toEqual([]);
  });
});
