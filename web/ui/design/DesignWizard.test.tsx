import { cleanup, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeAll, describe, expect, it } from "vitest";
import type { BusinessDesign, BusinessDesignPatch } from "../../domain/design";
import { foundShop } from "../../test-support/company-fixture";
import { fullDesignPatch } from "../../test-support/design-fixture";
import { renderWithServices, servicesPerFile } from "../../test-support/render";
import { AppRoot } from "../shell/AppRoot";

const services = servicesPerFile();
let companyId = "";
let designId = "";

beforeAll(async () => {
  const registry = services();
  companyId = await foundShop(registry);
  designId = (await (await registry.getBusinessDesignService()).startOrResume(companyId)).designId;
});
afterEach(cleanup);

const stored = async (): Promise<BusinessDesign> =>
  (await (await services().getBusinessDesignService()).getForCompany(companyId))!;

/** Replaces the whole stored design's state with the patch, then opens the design from the menu. */
async function openWith(patch: BusinessDesignPatch) {
  const designs = await services().getBusinessDesignService();
  await designs.saveProgress(designId, companyId, {
    certainties: [],
    ...patch,
  });
  renderWithServices(<AppRoot />, services());
  await waitFor(() =>
    expect((screen.getByRole("button", { name: "オフィス" }) as HTMLButtonElement).disabled).toBe(
      false,
    ),
  );
  await userEvent.click(screen.getByText("その他の機能", { selector: "summary" }));
  await userEvent.click(screen.getByRole("button", { name: /事業の考えかた（詳細）/ }));
}

const progress = () => document.querySelector(".wizard .progress")?.textContent;
const button = (name: string) => screen.getByRole("button", { name }) as HTMLButtonElement;

describe("DesignWizard", () => {
  it("walks forward and back, storing the working copy and the step's question each time", async () => {
    await openWith({ status: "draft", wizardStepIndex: 0, unresolved: [] });
    await waitFor(() => expect(progress()).toBe("進捗 1/10（10%）— 現在地"));
    expect(button("前へ").disabled).toBe(true);

    await userEvent.click(button("次へ"));
    await waitFor(() => expect(progress()).toBe("進捗 2/10（20%）— テーマ"));
    await userEvent.type(screen.getByLabelText("発信テーマ"), "副業ライティング");
    await userEvent.type(
      screen.getByLabelText("このステップで未解決の質問（任意）"),
      "  市場は広いか ",
    );
    await userEvent.click(button("前へ"));
    await waitFor(() => expect(progress()).toBe("進捗 1/10（10%）— 現在地"));
    expect(
      (screen.getByLabelText("このステップで未解決の質問（任意）") as HTMLInputElement).value,
    ).toBe("");

    const design = await stored();
    expect(design.theme.theme).toBe("副業ライティング");
    expect(design.status).toBe("in_progress");
    expect(design.unresolved.map(({ question, section }) => ({ question, section }))).toEqual([
      { question: "市場は広いか", section: "theme" },
    ]);
  });

  it.each([
    { step: 7, funnel: "unknown" },
    { step: 9, funnel: "confirmed" },
  ])(
    "marks only the step's own keys unknown on 未確認として保存 (step index $step)",
    async ({ step, funnel }) => {
      await openWith({
        wizardStepIndex: step,
        certainties: [
          { section: "funnel", fieldKey: "structure", certainty: "confirmed" },
          { section: "media", fieldKey: "x", certainty: "confirmed" },
        ],
      });
      await waitFor(() => expect(progress()).toContain(`進捗 ${step + 1}/10`));
      const before = await stored();
      await userEvent.click(button("未確認として保存"));
      await waitFor(async () => expect((await stored()).updatedAt).not.toBe(before.updatedAt));
      const { certainties } = await stored();
      expect(certainties.funnel.structure).toBe(funnel);
      expect(certainties.media.x).toBe("confirmed");
      expect(certainties.roadmap).toEqual(before.certainties.roadmap);
    },
  );

  it("stores a question saved on the review step without a section", async () => {
    await openWith({ wizardStepIndex: 9, unresolved: [] });
    await waitFor(() => expect(progress()).toBe("進捗 10/10（100%）— 確認"));
    await userEvent.type(screen.getByLabelText("このステップで未解決の質問（任意）"), "価格は？");
    await userEvent.click(button("保存"));
    await waitFor(async () => expect((await stored()).unresolved).toHaveLength(1));
    expect((await stored()).unresolved[0]!.section).toBeNull();
  });

  it("keeps the step and the working copy when the service refuses the save", async () => {
    await openWith({ wizardStepIndex: 8, roadmap: [] });
    await waitFor(() => expect(progress()).toContain("Zero-to-One"));
    await userEvent.click(button("ロードマップ手順を追加"));
    await userEvent.type(screen.getByLabelText("ロードマップ 1 の説明"), "題名なし");
    await userEvent.click(button("次へ"));
    const alerts = await screen.findAllByRole("alert");
    expect(alerts[0]!.textContent).toMatch(/roadmap title/);
    expect(progress()).toContain("Zero-to-One");
    expect((screen.getByLabelText("ロードマップ 1 の説明") as HTMLTextAreaElement).value).toBe(
      "題名なし",
    );
    expect((await stored()).roadmap).toEqual([]);
  });

  it("completes from the stored design, dropping an unsaved question, and opens the summary", async () => {
    await openWith({ ...fullDesignPatch(), wizardStepIndex: 9 });
    await waitFor(() => expect(progress()).toContain("確認"));
    await userEvent.type(screen.getByLabelText("このステップで未解決の質問（任意）"), "保存しない");
    await userEvent.click(button("完了"));
    const summary = await screen.findByRole("heading", { name: "事業の考えかた（まとめ）" });
    const design = await stored();
    expect(design.status).toBe("completed");
    expect(design.unresolved.map((item) => item.question)).not.toContain("保存しない");
    expect(summary.closest("section")!.textContent).toContain("status: 完了 / step: 10");
  });
});

describe("DesignSummary", () => {
  it("opens for a completed design and changes a certainty at once", async () => {
    await openWith({ ...fullDesignPatch(), status: "completed", wizardStepIndex: 9 });
    const section = (
      await screen.findByRole("heading", { name: "事業の考えかた（まとめ）" })
    ).closest("section")!;
    const select = within(section).getByLabelText("悩みのcertainty") as HTMLSelectElement;
    expect(select.value).toBe("hypothesis");
    expect((within(section).getByLabelText("市場のcertainty") as HTMLSelectElement).value).toBe(
      "unknown",
    );
    await userEvent.selectOptions(select, "confirmed");
    await waitFor(async () => expect((await stored()).certainties.target.pains).toBe("confirmed"));
    // the list's order, not the stored order
    expect(within(section).getByText("X投稿 (sns)")).toBeTruthy();
    expect(within(section).getByText(/depends: rs_b, rs_a/)).toBeTruthy();
    // The owner reads words, not the stored keys.
    expect(within(select).getByRole("option", { name: "確定（confirmed）" })).toBeTruthy();
    expect(section.textContent).toContain("[未着手]");
    expect(section.textContent).not.toMatch(/not_started|undecided/);
  });

  it("shows the hand-off memo and goes back to the wizard on the stored step", async () => {
    await openWith({ ...fullDesignPatch(), status: "completed", wizardStepIndex: 4 });
    await screen.findByRole("heading", { name: "事業の考えかた（まとめ）" });
    await userEvent.click(button("次の工程へ渡すメモを生成"));
    const memo = await screen.findByText("くわしいメモ（通常は開かなくてOK）");
    const handoff = JSON.parse(memo.closest("details")!.querySelector("pre")!.textContent!);
    expect(handoff.designId).toBe(designId);
    expect(handoff.businessTheme.theme).toBe("副業ライティング");
    await userEvent.click(button("編集する"));
    await waitFor(() => expect(progress()).toBe("進捗 5/10（50%）— オファー"));
  });
});
