import { act, cleanup, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { beforeAll, describe, expect, it, vi } from "vitest";
import { SqliteTaskRepository } from "../../domain/engine";
import type { ServiceRegistry } from "../../infra/composition-root";
import { notifyPersistenceFailure } from "../../domain/engine/persistence-failures";
import { renderWithServices, servicesPerFile } from "../../test-support/render";
import { runRecords, storeRunOwner } from "../../test-support/run-records";
import { withApproval } from "../guided/state";
import { AppRoot } from "./AppRoot";
import { UI_THEME_KEY } from "./ui-theme";

const GUARD = "先に「会社をつくる」を完了してください。";

/** Waits until the main column stands for the view. */
async function expectView(view: string) {
  await waitFor(() =>
    expect(document.querySelector("[data-view]")?.getAttribute("data-view")).toBe(view),
  );
}

const isDisabled = (element: HTMLElement) => (element as HTMLButtonElement).disabled;

/** Opens a fold-out menu and gives the element to look for its items in. */
async function openMenu(label: string): Promise<HTMLElement> {
  const summary = screen.getByText(label, { selector: "summary" });
  await userEvent.click(summary);
  return summary.closest("details")!;
}

const navButton = (label: string) =>
  within(screen.getByRole("navigation", { name: "main" })).getByRole("button", { name: label });

/** Holds a promise open until the test lets it go. */
function deferred() {
  let resolve = () => {};
  const promise = new Promise<void>((done) => (resolve = done));
  return { promise, resolve };
}

/**
 * Holds the next refresh at its agent list, which every refresh a page asks for reads and which
 * the guided records wait for, so that the test can act while that refresh is still out.
 * `arrived` settles once it is held; `release` lets it finish and waits until the shell has taken
 * in its result.
 */
async function holdNextRefresh(registry: ServiceRegistry) {
  const agents = await registry.getAgentService();
  const listByCompany = agents.listByCompany.bind(agents);
  const arrived = deferred();
  const gate = deferred();
  vi.spyOn(agents, "listByCompany").mockImplementationOnce(async (companyId) => {
    const listed = await listByCompany(companyId);
    arrived.resolve();
    await gate.promise;
    return listed;
  });
  return {
    arrived: arrived.promise,
    // What waits for the agents reads no more from the host than the guided records' runs, which
    // were out beside them; a few macrotasks let the rest finish.
    release: () =>
      act(async () => {
        gate.resolve();
        for (let turn = 0; turn < 5; turn++) await new Promise((done) => setTimeout(done, 0));
      }),
  };
}

describe("without a company", () => {
  const services = servicesPerFile();

  it("disables the company-only buttons and leads every guarded item to the company page", async () => {
    renderWithServices(<AppRoot />, services());
    const nav = screen.getByRole("navigation", { name: "main" });
    await waitFor(() =>
      expect(isDisabled(within(nav).getByRole("button", { name: "成果物一覧" }))).toBe(true),
    );
    expect(isDisabled(within(nav).getByRole("button", { name: "オフィス" }))).toBe(true);

    const steps = within(await openMenu("やり直し"));
    expect(isDisabled(steps.getByRole("button", { name: /発信テーマを決める/ }))).toBe(true);
    expect(isDisabled(steps.getByRole("button", { name: /会社をつくる/ }))).toBe(false);

    const advanced = within(await openMenu("その他の機能"));
    for (const title of ["仕事の履歴", "事業の考えかた（詳細）"]) {
      await userEvent.click(advanced.getByRole("button", { name: new RegExp(title) }));
      expect((await screen.findByRole("alert")).textContent).toBe(GUARD);
      await expectView("company");
      await userEvent.click(within(nav).getByRole("button", { name: "ホーム" }));
      await waitFor(() => expect(screen.queryByRole("alert")).toBeNull());
    }
  });
});

describe("moving between views", () => {
  const services = servicesPerFile();

  it("puts focus on the new view's heading, under the page's one h1", async () => {
    renderWithServices(<AppRoot />, services());
    await userEvent.click(await screen.findByRole("button", { name: "会社をつくる" }));
    await waitFor(() => expect(document.activeElement?.textContent).toBe("会社をつくる"));
    expect(document.activeElement?.tagName).toBe("H2");
    await userEvent.click(navButton("AIをつなぐ"));
    await waitFor(() => expect(document.activeElement?.textContent).toBe("AIをつなぐ"));
    expect([...document.querySelectorAll("h1")].map((h) => h.textContent)).toEqual(["Wrenmoor"]);
  });
});

describe("with a company", () => {
  const services = servicesPerFile();
  beforeAll(async () => {
    const companies = await services().getCompanyService();
    await companies.createCompany({ name: "青葉商店", ownerDisplayName: "青葉" });
  });

  it("opens the second job only once the company has two agents", async () => {
    const registry = services();
    const company = (await (await registry.getCompanyService()).getCompany())!;
    const agents = await registry.getAgentService();
    const hire = (displayName: string, roleKey: string) =>
      agents.createDraftFromManual({
        companyId: company.companyId,
        displayName,
        department: "content",
        roleKey,
      });
    /** The second-job item once the refresh (which loads everything in one go) is in. */
    const secondJob = async () => {
      renderWithServices(<AppRoot />, services());
      await waitFor(() => expect(isDisabled(navButton("オフィス"))).toBe(false));
      return within(await openMenu("やり直し")).getByRole("button", { name: /2人目の仕事/ });
    };

    await hire("記事担当", "custom_role_1");
    expect(isDisabled(await secondJob())).toBe(true);
    cleanup();
    await hire("編集担当", "custom_role_2");
    expect(isDisabled(await secondJob())).toBe(false);
  });

  it("opens the business design in the wizard, busy until it is stored", async () => {
    // Holds the batch that stores the new design until the busy state has been looked at.
    let release = () => {};
    const held = new Promise<void>((resolve) => (release = resolve));
    const registry = services(
      (invoke) =>
        async <T,>(command: string, args?: Record<string, unknown>) => {
          if (command === "app_sql_run_transaction") await held;
          return invoke<T>(command, args);
        },
    );
    renderWithServices(<AppRoot />, registry);
    const nav = screen.getByRole("navigation", { name: "main" });
    await waitFor(() =>
      expect(isDisabled(within(nav).getByRole("button", { name: "オフィス" }))).toBe(false),
    );

    const steps = within(await openMenu("やり直し"));
    const designItem = within(await openMenu("その他の機能")).getByRole("button", {
      name: /事業の考えかた（詳細）/,
    });
    await userEvent.click(designItem);
    for (const button of [
      designItem,
      within(nav).getByRole("button", { name: "オフィス" }),
      within(nav).getByRole("button", { name: "成果物一覧" }),
      steps.getByRole("button", { name: /発信テーマを決める/ }),
    ]) {
      expect(isDisabled(button)).toBe(true);
    }
    expect(isDisabled(steps.getByRole("button", { name: /会社をつくる/ }))).toBe(false);

    release();
    await screen.findByRole("heading", { name: "Business Design Wizard" }, { timeout: 8000 });
    expect(isDisabled(designItem)).toBe(false);
    const company = await (await registry.getCompanyService()).getCompany();
    const design = await (
      await registry.getBusinessDesignService()
    ).getForCompany(company!.companyId);
    expect(design?.status).toBe("draft");
  });
});

describe("while the shell waits for the host", () => {
  const services = servicesPerFile();
  beforeAll(async () => {
    const registry = services();
    const company = await (
      await registry.getCompanyService()
    ).createCompany({ name: "青葉商店", ownerDisplayName: "青葉" });
    await (
      await registry.getAgentService()
    ).createDraftFromManual({
      companyId: company.companyId,
      displayName: "記事担当",
      department: "content",
      roleKey: "custom_role_1",
    });
  });

  it.each([
    ["goes where it was sent when the owner stayed", null, "home"],
    ["leaves the owner where they went meanwhile", "AIをつなぐ", "providerSettings"],
  ])("a page's refresh-then-navigate %s", async (_rule, movedTo, expected) => {
    const registry = services();
    renderWithServices(<AppRoot />, registry);
    await waitFor(() => expect(isDisabled(navButton("オフィス"))).toBe(false));
    await userEvent.click(
      within(await openMenu("やり直し")).getByRole("button", { name: /最初のAI社員をつくる/ }),
    );
    const done = await screen.findByRole("button", { name: "完了（ホームへ）" });

    const held = await holdNextRefresh(registry);
    await userEvent.click(done);
    await held.arrived;
    if (movedTo) await userEvent.click(navButton(movedTo));
    await held.release();
    await expectView(expected);
  });

  it("a business design that opens late leaves the owner where they went meanwhile", async () => {
    const registry = services();
    const designs = await registry.getBusinessDesignService();
    const startOrResume = designs.startOrResume.bind(designs);
    const gate = deferred();
    vi.spyOn(designs, "startOrResume").mockImplementationOnce(async (companyId) => {
      const opened = await startOrResume(companyId);
      await gate.promise;
      return opened;
    });
    renderWithServices(<AppRoot />, registry);
    await waitFor(() => expect(isDisabled(navButton("オフィス"))).toBe(false));

    await userEvent.click(
      within(await openMenu("その他の機能")).getByRole("button", {
        name: /事業の考えかた（詳細）/,
      }),
    );
    await userEvent.click(navButton("AIをつなぐ"));
    act(() => gate.resolve());
    // The busy flag drops once the operation has decided where to go.
    await waitFor(() => expect(isDisabled(navButton("オフィス"))).toBe(false));
    await expectView("providerSettings");
  });

  it("draws the home card only once the first refresh has decided the step", async () => {
    const registry = services();
    const startUp = await holdNextRefresh(registry);
    renderWithServices(<AppRoot />, registry);
    await startUp.arrived;
    expect(document.querySelector("[data-rung]")).toBeNull();
    await startUp.release();
    await waitFor(() => expect(document.querySelector("[data-rung]")).not.toBeNull());
    expect(document.querySelector("[data-rung]")!.getAttribute("data-rung")).not.toBe("1");
  });

  it("keeps the records of the latest refresh when an older one finishes last", async () => {
    const registry = services();
    const startUp = await holdNextRefresh(registry);
    renderWithServices(<AppRoot />, registry);
    await startUp.arrived;

    const agents = await registry.getAgentService();
    const company = (await (await registry.getCompanyService()).getCompany())!;
    await agents.createDraftFromManual({
      companyId: company.companyId,
      displayName: "編集担当",
      department: "content",
      roleKey: "custom_role_2",
    });
    await userEvent.click(navButton("ホーム"));
    const secondJob = within(await openMenu("やり直し")).getByRole("button", {
      name: /2人目の仕事/,
    });
    await waitFor(() => expect(isDisabled(secondJob)).toBe(false));

    await startUp.release();
    expect(isDisabled(secondJob)).toBe(false);
  });

  /** Stores a posting theme and a first job that is approved and kept, so the office is next. */
  async function officeIsNext(registry: ServiceRegistry) {
    const companyId = (await (await registry.getCompanyService()).getCompany())!.companyId;
    const designs = await registry.getBusinessDesignService();
    const design = await designs.startOrResume(companyId);
    await designs.saveProgress(design.designId, companyId, {
      theme: { ...design.theme, theme: "朝活" },
    });
    const job = withApproval(
      {
        jobId: "bjob_office",
        companyId,
        agentName: "記事担当",
        theme: "朝活",
        instruction: "朝活の記事",
        title: "朝活のすすめ",
        draft: "朝は静かです。",
        practice: true,
        phase: "waiting_review",
        createdAt: new Date().toISOString(),
      },
      "",
    );
    const store = await registry.getGuidedStore();
    await store.writeJob("first", job);
    await store.keepDeliverable(job);
  }

  it.each([
    {
      change: "a theme saved",
      prepare: async () => {},
      make: async () => {
        await userEvent.click(
          within(await openMenu("やり直し")).getByRole("button", { name: /発信テーマを決める/ }),
        );
        const save = await screen.findByRole("button", { name: "テーマを保存して完了" });
        await userEvent.type(screen.getByRole("textbox", { name: /発信テーマ/ }), "夜の読書");
        await userEvent.click(save);
      },
      changed: () => screen.queryByText("夜の読書") !== null,
    },
    {
      change: "the office marked seen",
      prepare: officeIsNext,
      make: async () => {
        await userEvent.click(navButton("オフィス"));
        await userEvent.click(await screen.findByRole("button", { name: "オフィス確認完了" }));
      },
      changed: () => screen.queryByText(/オフィスで、社員が働いた様子を見る/) === null,
    },
  ])(
    "keeps $change while a refresh that read before it is out",
    async ({ prepare, make, changed }) => {
      const registry = services();
      await prepare(registry);
      renderWithServices(<AppRoot />, registry);
      await waitFor(() => expect(isDisabled(navButton("オフィス"))).toBe(false));
      await waitFor(() => expect(changed()).toBe(false));

      const held = await holdNextRefresh(registry);
      await userEvent.click(navButton("ホーム"));
      await held.arrived;
      await make();
      await waitFor(() => expect(changed()).toBe(true));
      await held.release();
      await expectView("home");
      expect(changed()).toBe(true);
    },
  );
});

describe("the look", () => {
  const services = servicesPerFile();

  it.each([
    ["softworld", true],
    ["parchment", true],
    ["classic", false],
  ])("under %s the tag line shown is %s", (theme, tagLine) => {
    localStorage.setItem(UI_THEME_KEY, theme);
    renderWithServices(<AppRoot />, services());
    expect(screen.queryByText("社長の机から、やわらかく会社を回す") !== null).toBe(tagLine);
  });

  it("applies and stores a picked theme at once and keeps the dialog open", async () => {
    renderWithServices(<AppRoot />, services());
    await userEvent.click(navButton("見た目"));
    const dialog = screen.getByRole("dialog", { name: "見た目" });
    await userEvent.click(within(dialog).getByRole("radio", { name: /黄味寄り/ }));
    expect(document.documentElement.getAttribute("data-ui-theme")).toBe("parchment");
    expect(localStorage.getItem(UI_THEME_KEY)).toBe("parchment");
    screen.getByRole("dialog", { name: "見た目" });
  });

  it("keeps focus inside a dialog and closes it with Escape, returning focus", async () => {
    renderWithServices(<AppRoot />, services());
    const opener = navButton("使い方");
    await userEvent.click(opener);
    const dialog = screen.getByRole("dialog", { name: "使い方" });
    for (let i = 0; i < 4; i++) {
      await userEvent.tab();
      expect(dialog.contains(document.activeElement)).toBe(true);
    }
    await userEvent.keyboard("{Escape}");
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(document.activeElement).toBe(opener);
  });
});

describe("at start-up", () => {
  const services = servicesPerFile();

  it("marks runs a closed page left queued as interrupted", async () => {
    const registry = services();
    const db = await registry.openAppDatabase();
    const records = runRecords(await storeRunOwner(db));
    await new SqliteTaskRepository(db).insertWorkOrderAndRunAtomic(records);

    renderWithServices(<AppRoot />, registry);
    const engine = await registry.getTaskEngine();
    await waitFor(async () =>
      expect((await engine.getRun(records.run.workflowRunId))?.status).toBe("interrupted"),
    );
  });

  it("shows a run whose state could not be saved, with its id and code", async () => {
    renderWithServices(<AppRoot />, services());
    act(() =>
      notifyPersistenceFailure({
        code: "run_state_persist_failed",
        runId: "run_1_abc",
        causeCode: "process_run_crashed",
        phase: "get_run",
      }),
    );
    expect((await screen.findByRole("alert")).textContent).toBe(
      "仕事の状態を保存できませんでした。処理は中断しています（仕事ID: run_1_abc／エラー番号: run_state_persist_failed）。画面を再読み込みして状態を確認してください。",
    );
  });
});
