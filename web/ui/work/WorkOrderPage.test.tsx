import { fireEvent, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, describe, expect, it, vi } from "vitest";
import { renderWithServices } from "../../test-support/render";
import { articleCompany, connectAi, articleWorldPerFile } from "../../test-support/work-fixture";
import { RUN_AI_QUESTION } from "../spend/spend-guard";
import WorkOrderPage, { parseDetailedInput } from "./WorkOrderPage";

const FORMAT = "くわしい入力の形式が正しくありません。";
const OBJECT = "くわしい入力はオブジェクト形式である必要があります。";

describe("the detailed input must be a JSON object", () => {
  it.each([
    ["{", FORMAT],
    ["", FORMAT],
    ["[]", OBJECT],
    ["null", OBJECT],
    ["3", OBJECT],
    ['"text"', OBJECT],
  ])("%j is refused", (text, message) => {
    expect(() => parseDetailedInput(text)).toThrow(message);
  });

  it("an object passes", () => {
    expect(parseDetailedInput(' { "topic": "朝" } ')).toEqual({ topic: "朝" });
  });
});

describe("starting a work order", () => {
  const world = articleWorldPerFile();
  afterEach(() => vi.restoreAllMocks());

  async function openPage(ai: boolean) {
    const registry = world.services();
    await connectAi(registry, ai);
    const company = await articleCompany(registry);
    const onOpenRun = vi.fn();
    renderWithServices(
      <WorkOrderPage
        companyId={company.companyId}
        onOpenRun={onOpenRun}
        onBack={() => undefined}
      />,
      registry,
    );
    await waitFor(() =>
      expect(
        (screen.getByRole("button", { name: "仕事を依頼する" }) as HTMLButtonElement).disabled,
      ).toBe(false),
    );
    const engine = await registry.getTaskEngine();
    return { engine, onOpenRun };
  }

  const submit = () => fireEvent.submit(screen.getByRole("button", { name: "仕事を依頼する" }));

  it("keeps the idempotency key after a failure and takes a new one after a success", async () => {
    const { engine } = await openPage(false);
    expect(
      screen.getByText("AI未接続です。「AIをつなぐ」で準備するか、上級の試験用として使えます。"),
    ).toBeTruthy();
    const start = vi.spyOn(engine, "createWorkOrderAndStartRun");
    const confirm = vi.spyOn(window, "confirm");

    submit(); // a blank instruction fails the preflight
    expect(await screen.findByRole("alert")).toBeTruthy();
    await userEvent.type(screen.getByRole("textbox", { name: "依頼文" }), "朝の記事");
    submit();
    // Without the AI the run fails at once: the reason, never a success box.
    expect((await screen.findByText(/^仕事は始めてすぐに失敗しました: /)).textContent).toContain(
      "「AIをつなぐ」",
    );
    expect(screen.queryByText("仕事を開始しました。")).toBeNull();
    await userEvent.click(screen.getByRole("button", { name: "再読込" }));
    submit();
    await waitFor(() => expect(start).toHaveBeenCalledTimes(3));

    const keys = start.mock.calls.map(([request]) => request.idempotencyKey);
    expect(keys[1]).toBe(keys[0]);
    expect(keys[2]).not.toBe(keys[1]);
    expect(confirm).not.toHaveBeenCalled();
  });

  it("asks before a start that calls the AI, and a refusal starts nothing", async () => {
    const { engine, onOpenRun } = await openPage(true);
    expect(screen.getByText("AI接続済みです。上級の試験実行が使えます。")).toBeTruthy();
    const start = vi.spyOn(engine, "createWorkOrderAndStartRun");
    const confirm = vi.spyOn(window, "confirm").mockReturnValue(false);
    await userEvent.type(screen.getByRole("textbox", { name: "依頼文" }), "朝の記事");
    submit();
    await waitFor(() => expect(confirm).toHaveBeenCalledWith(RUN_AI_QUESTION));
    expect(start).not.toHaveBeenCalled();

    confirm.mockReturnValue(true);
    submit();
    expect(await screen.findByText("仕事を開始しました。", {}, { timeout: 5000 })).toBeTruthy();
    expect(screen.getByText("許可待ち", { selector: ".badge" })).toBeTruthy();
    await userEvent.click(screen.getByRole("button", { name: "仕事の詳細を開く" }));
    expect(onOpenRun).toHaveBeenCalledWith((await start.mock.results[0].value).workflowRunId);
  });

  it.each([
    ["[]", OBJECT],
    ["{", FORMAT],
  ])("shows the input error for %j and starts nothing", async (text, message) => {
    const { engine } = await openPage(false);
    const start = vi.spyOn(engine, "createWorkOrderAndStartRun");
    const detail = screen.getByRole("textbox", { name: "くわしい入力（上級）" });
    await userEvent.clear(detail);
    fireEvent.change(detail, { target: { value: text } });
    submit();
    expect((await screen.findByRole("alert")).textContent).toBe(message);
    expect(start).not.toHaveBeenCalled();
  });
});
