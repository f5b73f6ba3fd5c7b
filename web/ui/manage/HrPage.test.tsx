import { screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { beforeAll, describe, expect, it, vi } from "vitest";
import { HrService } from "../../domain/hr";
import { fullDesignPatch } from "../../test-support/design-fixture";
import { foundShop } from "../../test-support/company-fixture";
import { renderWithServices, servicesPerFile } from "../../test-support/render";
import HrPage, { NO_DESIGN_TEXT } from "./HrPage";

const services = servicesPerFile();
let companyId = "";

beforeAll(async () => {
  const registry = services();
  companyId = await foundShop(registry);
});

function renderHr() {
  const onOpenAgent = vi.fn();
  renderWithServices(
    <HrPage companyId={companyId} onOpenAgent={onOpenAgent} onBack={() => {}} />,
    services(),
  );
  return onOpenAgent;
}

describe("HrPage", () => {
  it("without a business design says so and calls no diagnosis", async () => {
    const diagnose = vi.spyOn(HrService.prototype, "diagnoseFromHandoff");
    renderHr();
    await screen.findByText("まだ事業メモがありません。テーマを決めるとここに出ます。");
    const button = screen.getByRole("button", {
      name: "必要な社員の候補を出す",
    }) as HTMLButtonElement;
    await waitFor(() => expect(button.disabled).toBe(false));
    await userEvent.click(button);
    expect((await screen.findByRole("alert")).textContent).toBe(NO_DESIGN_TEXT);
    expect(diagnose).not.toHaveBeenCalled();
    diagnose.mockRestore();
  });

  it("diagnoses from the design, dismisses one recommendation and accepts another as a draft agent", async () => {
    const designs = await services().getBusinessDesignService();
    const design = await designs.startOrResume(companyId);
    await designs.saveProgress(design.designId, companyId, fullDesignPatch());
    const onOpenAgent = renderHr();
    await screen.findByText("副業ライティング");
    await userEvent.click(screen.getByRole("button", { name: "必要な社員の候補を出す" }));
    const message = (await screen.findByRole("status")).textContent!;
    const cards = screen.getAllByRole("listitem");
    expect(message).toBe(`候補が ${cards.length} 件出ました。`);
    const hireable = cards.filter(
      (card) =>
        !(within(card).getByRole("button", { name: "採用候補にする" }) as HTMLButtonElement)
          .disabled,
    );
    expect(hireable.length).toBeGreaterThanOrEqual(2);

    const [dismissed, accepted] = hireable as [HTMLElement, HTMLElement];
    await userEvent.click(within(dismissed).getByRole("button", { name: "見送る" }));
    await waitFor(() => expect(within(dismissed).getByText("見送り")).toBeTruthy());
    expect(within(dismissed).queryByRole("button", { name: "採用候補にする" })).toBeNull();

    const name = accepted.querySelector("strong")!.textContent!;
    await userEvent.click(within(accepted).getByRole("button", { name: "採用候補にする" }));
    await waitFor(() => expect(onOpenAgent).toHaveBeenCalledTimes(1));
    expect(screen.getByRole("status").textContent).toBe(`採用候補の下書きを作りました（${name}）`);
    const agentId = onOpenAgent.mock.calls[0]![0] as string;
    const hired = (await (await services().getAgentService()).getDetail(agentId))!;
    expect(hired.agent.lifecycleStatus).toBe("draft");
    expect(hired.versions.map((version) => version.semanticVersion)).toEqual(["1.0.0"]);

    await userEvent.click(
      within(accepted).getByRole("button", { name: "下書きの社員カードを開く" }),
    );
    expect(onOpenAgent).toHaveBeenLastCalledWith(agentId);
  });
});
