// The guided pages' rules that the journeys do not walk through, over a real host.
import { screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { beforeAll, describe, expect, it, vi } from "vitest";
import { firstEmployeeInput } from "../../domain/ai";
import type { ServiceRegistry } from "../../infra/composition-root";
import { renderWithServices, servicesPerFile } from "../../test-support/render";
import CompanyPage from "./CompanyPage";
import HireAdditionalPage from "./HireAdditionalPage";
import RequestJobPage from "./RequestJobPage";
import { GUIDED_KEYS } from "./state";

const services = servicesPerFile();
let registry: ServiceRegistry;
let companyId: string;

beforeAll(async () => {
  registry = services();
  companyId = (
    await (
      await registry.getCompanyService()
    ).createCompany({
      name: "朝の会社",
      ownerDisplayName: "たろう",
    })
  ).companyId;
});

const noop = () => undefined;

function renderRequest(aiReady = false) {
  const onJobSaved = vi.fn();
  renderWithServices(
    <RequestJobPage
      slot="first"
      companyId={companyId}
      theme="朝活"
      employee={{ displayName: "文章を書く人", roleKey: "writer" }}
      aiReady={aiReady}
      onJobSaved={onJobSaved}
      onDone={noop}
      onGoApproval={noop}
      onCancel={noop}
      onOpenRun={noop}
    />,
    registry,
  );
  return onJobSaved;
}

const storedJob = async () => (await registry.getGuidedStore()).readJob("first", companyId);

describe("requesting work", () => {
  it("a request of white space only is refused and stores nothing", async () => {
    const onJobSaved = renderRequest();
    await userEvent.clear(screen.getByRole("textbox", { name: "依頼内容" }));
    await userEvent.type(screen.getByRole("textbox", { name: "依頼内容" }), "   ");
    await userEvent.click(screen.getByRole("button", { name: "頼む" }));
    expect((await screen.findByRole("alert")).textContent).toContain("依頼文を書いてください。");
    expect(await storedJob()).toBeNull();
    expect(onJobSaved).not.toHaveBeenCalled();
  });

  it("a stored real mode without a ready AI stays chosen but is refused when pressed", async () => {
    localStorage.setItem(GUIDED_KEYS.writerMode, "real");
    const confirm = vi.spyOn(window, "confirm");
    renderRequest(false);
    const real = screen.getByRole("radio", { name: "実AI（課金の可能性あり）" });
    expect((real as HTMLInputElement).checked).toBe(true);
    expect((real as HTMLInputElement).disabled).toBe(true);
    await userEvent.click(screen.getByRole("button", { name: "頼む" }));
    expect((await screen.findByRole("alert")).textContent).toContain(
      "実AIモードには OpenAI のキー保存と有効化が必要です。",
    );
    expect(confirm).not.toHaveBeenCalled();
    expect(await storedJob()).toBeNull();
  });

  it("with the AI on this computer chosen, names it and its cost instead of OpenAI's", async () => {
    const settings = await registry.getProviderSettingsService();
    await settings.saveOpenAiSettings({ connection: "local", enabled: true, localModelId: "" });
    localStorage.setItem(GUIDED_KEYS.writerMode, "real");
    try {
      renderRequest(false);
      const real = await screen.findByRole("radio", { name: "実AI（この端末のAI・料金なし）" });
      expect((real as HTMLInputElement).checked).toBe(true);
      expect(screen.getByText(/実AIモードはこの端末のAIで動きます（料金なし）。/)).toBeTruthy();
      await userEvent.click(screen.getByRole("button", { name: "頼む" }));
      const advice = (await screen.findByRole("alert")).textContent!;
      expect(advice).toContain("この端末のAIのモデルを決めて");
      expect(document.body.textContent).not.toContain("OpenAI");
    } finally {
      await settings.saveOpenAiSettings({ connection: "openai", enabled: false });
    }
  });

  it("switching to practice stores the mode for the installation and writes the template", async () => {
    localStorage.setItem(GUIDED_KEYS.writerMode, "real");
    const onJobSaved = renderRequest(false);
    await userEvent.click(screen.getByRole("radio", { name: "練習（無料）" }));
    expect(localStorage.getItem(GUIDED_KEYS.writerMode)).toBe("practice");
    await userEvent.click(screen.getByRole("button", { name: "頼む" }));
    expect(await screen.findByText("依頼できました。")).toBeTruthy();
    expect(onJobSaved).toHaveBeenCalledWith(
      expect.objectContaining({ title: "【練習】朝活のはじめの一歩", practice: true }),
    );
    expect((await storedJob())?.instruction).toBe(
      "「朝活」について、初心者向けの短い記事の下書きを書いてください。",
    );
  });
});

describe("the company page", () => {
  it("cancelling an edit discards what was typed", async () => {
    renderWithServices(<CompanyPage onDone={noop} />, registry);
    await userEvent.click(await screen.findByRole("button", { name: "直す" }));
    const name = screen.getByRole("textbox", { name: /^会社名/ });
    await userEvent.clear(name);
    await userEvent.type(name, "別の名前");
    await userEvent.click(screen.getByRole("button", { name: "キャンセル" }));
    expect(screen.getByText("朝の会社")).toBeTruthy();
    await userEvent.click(screen.getByRole("button", { name: "直す" }));
    expect((screen.getByRole("textbox", { name: /^会社名/ }) as HTMLInputElement).value).toBe(
      "朝の会社",
    );
  });
});

describe("hiring further employees", () => {
  const renderHire = () =>
    renderWithServices(
      <HireAdditionalPage companyId={companyId} theme="朝活" onHired={noop} onCancel={noop} />,
      registry,
    );

  async function hireWriters(count: number) {
    const agents = await registry.getAgentService();
    for (let i = 0; i < count; i++) {
      const created = await agents.createDraftFromManual(
        firstEmployeeInput(companyId, `書く人${i}`, "朝活"),
      );
      await agents.activate(created.agent.agentId, created.versions[0]!.agentVersionId);
    }
  }

  it("changing the role replaces a typed name with the role's default", async () => {
    await hireWriters(1);
    renderHire();
    const name = await screen.findByRole("textbox", { name: "社員の呼び名" });
    expect((name as HTMLInputElement).value).toBe("文章を整える人");
    expect(screen.getByText(/^2人目として/)).toBeTruthy();
    await userEvent.clear(name);
    await userEvent.type(name, "自分で決めた名前");
    await userEvent.click(screen.getByRole("button", { name: "調べる人" }));
    expect((name as HTMLInputElement).value).toBe("調べる人");
    expect(screen.getByRole("button", { name: "調べる人" }).classList.contains("is-on")).toBe(true);
  });

  it("offers the fifth hire, then no form at five agents", async () => {
    await hireWriters(3);
    const { unmount } = renderHire();
    expect(
      await screen.findByText(/^5人目として、別の役割を1人追加します。ここで決めた/),
    ).toBeTruthy();
    unmount();
    await hireWriters(1);
    renderHire();
    expect(await screen.findByText("いまの上限（5人）まで採用済みです。")).toBeTruthy();
    expect(screen.queryByRole("textbox")).toBeNull();
  });
});
