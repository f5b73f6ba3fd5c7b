import { fireEvent, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it, vi } from "vitest";
import { catchDownloads, stubClipboard } from "../../test-support/browser-stubs";
import { answers } from "../../test-support/fake-openai";
import { renderWithServices } from "../../test-support/render";
import {
  articleCompany,
  connectAi,
  queuedRun,
  runToApproval,
  articleWorldPerFile,
} from "../../test-support/work-fixture";
import { RUN_AI_QUESTION } from "../spend/spend-guard";
import RunDetailPage from "./RunDetailPage";

const world = articleWorldPerFile();

const STALLED =
  "仕事が途中で止まっています。下の「進行を続ける」を押してください（実AIの呼び出しが始まります）。";

function renderDetail(runId: string, registry = world.services()) {
  renderWithServices(<RunDetailPage runId={runId} onBack={() => undefined} />, registry);
  return registry;
}

/** The badge of the run itself, in the "状態:" line. */
const runState = () => within(screen.getByText(/^状態:/)).getByText(/.+/, { selector: ".badge" });
const button = (name: string) => screen.getByRole("button", { name }) as HTMLButtonElement;

describe("opening a stalled run continues it once by itself", () => {
  it.each([
    { ai: true, answer: false, asked: true, status: "queued", calls: 0 },
    { ai: true, answer: true, asked: true, status: "waiting_approval", calls: 1 },
    { ai: false, answer: true, asked: false, status: "failed", calls: 0 },
  ])(
    "AI connected $ai, owner says $answer: asked $asked, run ends $status",
    async ({ ai, answer, asked, status, calls }) => {
      const registry = world.services();
      await connectAi(registry, ai);
      const run = await queuedRun(registry, await articleCompany(registry));
      const confirm = vi.spyOn(window, "confirm").mockReturnValue(answer);

      renderDetail(run.workflowRunId);
      await screen.findByText(STALLED);
      const engine = await registry.getTaskEngine();
      if (asked) await waitFor(() => expect(confirm).toHaveBeenCalledWith(RUN_AI_QUESTION));
      await waitFor(async () =>
        expect((await engine.getRun(run.workflowRunId))?.status).toBe(status),
      );
      if (status !== "queued") {
        await waitFor(() => expect(runState().className).toContain(`status-${status}`));
      }
      // A reload asks nothing again: once per opening.
      await userEvent.click(button("再読込"));
      expect(confirm).toHaveBeenCalledTimes(asked ? 1 : 0);
      expect(world.fake().calls).toHaveLength(calls);
      confirm.mockRestore();
    },
  );
});

describe("run actions", () => {
  it("a run waiting for approval can be cancelled, not continued or resumed", async () => {
    const registry = world.services();
    await connectAi(registry);
    const run = await runToApproval(registry, await articleCompany(registry));
    expect(run.status).toBe("waiting_approval");

    renderDetail(run.workflowRunId);
    await waitFor(() => expect(runState().textContent).toBe("許可待ち"));
    expect(button("進行を続ける").disabled).toBe(true);
    expect(button("再開").disabled).toBe(true);
    expect(screen.getByRole("combobox", { name: "失敗した工程" })).toHaveProperty("disabled", true);

    await userEvent.click(button("キャンセル"));
    expect(await screen.findByText("仕事をキャンセルしました。")).toBeTruthy();
    expect(runState().textContent).toBe("キャンセル");
    expect(button("キャンセル").disabled).toBe(true);
  });

  it("shows the graph, the node table and the events of a run", async () => {
    const registry = world.services();
    await connectAi(registry);
    const run = await runToApproval(registry, await articleCompany(registry));

    const { container } = renderWithServices(
      <RunDetailPage runId={run.workflowRunId} onBack={() => undefined} />,
      registry,
    );
    await waitFor(() => expect(runState().textContent).toBe("許可待ち"));
    const writerBox = container.querySelector('[data-node-id="node_writer"]');
    expect(writerBox?.getAttribute("class")).toContain("status-completed");
    expect(container.querySelector('[data-node-id="node_ha"]')?.getAttribute("class")).toContain(
      "status-waiting_approval",
    );
    const rows = screen.getAllByRole("row").map((row) => row.textContent);
    // One attempt of 18 tokens, priced as the chosen model; agents by the names the owner knows
    // (ids kept for a tooltip); every status in Japanese.
    expect(rows).toContainEqual("下書きAI工程完了記事の下書き担当118$0.01未満—");
    expect(rows).toContainEqual(expect.stringMatching(/^編集AI工程待機記事の仕上げ担当0/));
    expect(screen.getByText("記事の下書き担当", { selector: "td" }).getAttribute("title")).toMatch(
      /^agt_/,
    );
    expect(screen.getByText("トークン", { selector: "dt" }).nextSibling?.textContent).toBe("18");
    expect(screen.getByText("推定費用", { selector: "dt" }).nextSibling?.textContent).toBe(
      "$0.01未満",
    );
    expect(screen.getByText("RUN_CREATED").parentElement?.textContent).toMatch(/^#1 RUN_CREATED/);
    expect(button("コピー").disabled).toBe(true);
    expect(screen.getByText("（まだありません）")).toBeTruthy();
  });

  it("resumes an interrupted run after asking", async () => {
    const registry = world.services();
    await connectAi(registry);
    const run = await queuedRun(registry, await articleCompany(registry));
    const engine = await registry.getTaskEngine();
    await engine.recoverInterruptedOnStartup();
    const confirm = vi.spyOn(window, "confirm").mockReturnValue(true);

    renderDetail(run.workflowRunId, registry);
    await waitFor(() => expect(runState().textContent).toBe("中断"));
    expect(button("進行を続ける").disabled).toBe(true);
    expect(confirm).not.toHaveBeenCalled();
    await userEvent.click(button("再開"));
    await screen.findByText("仕事を再開しました。", {}, { timeout: 5000 });
    expect(confirm).toHaveBeenCalledExactlyOnceWith(RUN_AI_QUESTION);
    await waitFor(async () =>
      expect((await engine.getRun(run.workflowRunId))?.status).toBe("waiting_approval"),
    );
    confirm.mockRestore();
  });

  it("retries a failed step after asking, and a refusal leaves it failed", async () => {
    const registry = world.services();
    await connectAi(registry);
    world.fake().queue(answers.malformedJson());
    const run = await runToApproval(registry, await articleCompany(registry));
    expect(run.status).toBe("failed");
    const confirm = vi.spyOn(window, "confirm").mockReturnValue(false);

    renderDetail(run.workflowRunId, registry);
    const choice = await screen.findByRole("combobox", { name: "失敗した工程" });
    expect(choice.textContent).toBe("node_writer (失敗)");
    await userEvent.click(button("失敗した工程をやり直す"));
    await waitFor(() => expect(confirm).toHaveBeenCalledWith(RUN_AI_QUESTION));
    expect(world.fake().calls).toHaveLength(1);
    expect(runState().textContent).toBe("失敗");

    confirm.mockReturnValue(true);
    await userEvent.click(button("失敗した工程をやり直す"));
    await screen.findByText("失敗した工程（下書き）をやり直しました。", {}, { timeout: 5000 });
    const engine = await registry.getTaskEngine();
    await waitFor(async () =>
      expect((await engine.getRun(run.workflowRunId))?.status).toBe("waiting_approval"),
    );
    confirm.mockRestore();
  });
});

describe("the run's output", () => {
  it("is copied as its JSON text and saved as the run's JSON file", async () => {
    const registry = world.services();
    await connectAi(registry);
    const company = await articleCompany(registry);
    const run = await runToApproval(registry, company);
    const engine = await registry.getTaskEngine();
    const approval = (await engine.getPendingApprovals(company.companyId)).find(
      (pending) => pending.workflowRunId === run.workflowRunId,
    );
    await engine.approve(approval!.approvalRequestId);
    await waitFor(async () =>
      expect((await engine.getRun(run.workflowRunId))?.status).toBe("completed"),
    );
    const clipboard = stubClipboard();
    const downloads = catchDownloads();

    renderDetail(run.workflowRunId, registry);
    await waitFor(() => expect(button("コピー").disabled).toBe(false));
    const shown = screen.getByText(/仕上げた記事の本文/, { selector: "pre" }).textContent;
    expect(JSON.parse(shown!)).toMatchObject({ article: "仕上げた記事の本文" });

    fireEvent.click(button("コピー"));
    expect(clipboard).toHaveBeenCalledExactlyOnceWith(shown);
    fireEvent.click(button("ローカルに保存"));
    expect(await downloads.files()).toEqual([
      {
        fileName: `${run.workflowRunId}-output.json`,
        mediaType: "application/json;charset=utf-8",
        text: shown,
      },
    ]);
  });
});
