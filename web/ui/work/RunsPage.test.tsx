import { screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it, vi } from "vitest";
import { answers } from "../../test-support/fake-openai";
import { renderWithServices } from "../../test-support/render";
import {
  articleCompany,
  connectAi,
  runToApproval,
  articleWorldPerFile,
} from "../../test-support/work-fixture";
import RunsPage from "./RunsPage";

const world = articleWorldPerFile();

describe("the run history", () => {
  it("says so while there are no runs, then lists each run with its workflow, state and failure", async () => {
    const registry = world.services();
    const company = await articleCompany(registry);
    const onOpenRun = vi.fn();
    const page = () => (
      <RunsPage companyId={company.companyId} onOpenRun={onOpenRun} onBack={() => undefined} />
    );
    const { unmount } = renderWithServices(page(), registry);
    expect(await screen.findByText("仕事の履歴はまだありません。")).toBeTruthy();
    unmount();

    await connectAi(registry);
    world.fake().queue(answers.usedTokens(2_000_000, 0, "not json"));
    const failed = await runToApproval(registry, company);
    renderWithServices(page(), registry);
    const row = await screen.findByRole("button", { name: /記事の仕事手順/ });
    expect(row.textContent).toMatch(/失敗/);
    expect(row.textContent).toContain("失敗: invalid_json OpenAIがJSON以外を返しました。");
    // The refused reply was still paid for: two million prompt tokens of gpt-4o-mini.
    expect(row.textContent).toContain("推定費用: $0.30");
    await userEvent.click(row);
    expect(onOpenRun).toHaveBeenCalledWith(failed.workflowRunId);
  });
});
