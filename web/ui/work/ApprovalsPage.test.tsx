import { screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it, vi } from "vitest";
import { renderWithServices } from "../../test-support/render";
import {
  articleCompany,
  connectAi,
  runToApproval,
  articleWorldPerFile,
} from "../../test-support/work-fixture";
import { APPROVE_AI_QUESTION } from "../spend/spend-guard";
import ApprovalsPage from "./ApprovalsPage";

const world = articleWorldPerFile();

async function waitingRun() {
  const registry = world.services();
  await connectAi(registry);
  const company = await articleCompany(registry);
  const run = await runToApproval(registry, company);
  const onOpenRun = vi.fn();
  renderWithServices(
    <ApprovalsPage companyId={company.companyId} onOpenRun={onOpenRun} onBack={() => undefined} />,
    registry,
  );
  await screen.findByText("朝のルーティンの下書き本文");
  const engine = await registry.getTaskEngine();
  return { run, onOpenRun, engine };
}

const button = (name: string) => screen.getByRole("button", { name });

describe("approvals", () => {
  it("asks before an approval that lets the AI go on; a refusal leaves the request pending", async () => {
    const { run, onOpenRun, engine } = await waitingRun();
    const confirm = vi.spyOn(window, "confirm").mockReturnValue(false);
    await userEvent.click(button("許可する"));
    await waitFor(() => expect(confirm).toHaveBeenCalledWith(APPROVE_AI_QUESTION));
    expect((await engine.getRun(run.workflowRunId))?.status).toBe("waiting_approval");
    expect(onOpenRun).not.toHaveBeenCalled();
    expect(world.fake().calls).toHaveLength(1);

    confirm.mockReturnValue(true);
    await userEvent.type(screen.getByRole("textbox", { name: "コメント" }), "  この方針でOK  ");
    await userEvent.click(button("許可する"));
    await waitFor(() => expect(onOpenRun).toHaveBeenCalledWith(run.workflowRunId));
    expect(screen.getByText("確認待ちはありません。")).toBeTruthy();
    await waitFor(async () =>
      expect((await engine.getRun(run.workflowRunId))?.status).toBe("completed"),
    );
    const review = (await engine.getNodeRuns(run.workflowRunId)).find(
      (n) => n.nodeId === "node_ha",
    );
    expect(review?.output).toMatchObject({ approved: true, comment: "この方針でOK" });
    confirm.mockRestore();
  });

  it("rejecting cancels the run without asking", async () => {
    const { run, engine } = await waitingRun();
    const confirm = vi.spyOn(window, "confirm");
    await userEvent.click(button("却下"));
    expect(await screen.findByText("却下しました。")).toBeTruthy();
    expect(confirm).not.toHaveBeenCalled();
    expect((await engine.getRun(run.workflowRunId))?.status).toBe("cancelled");
    confirm.mockRestore();
  });
});
