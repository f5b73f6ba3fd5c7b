import { fireEvent, screen, waitFor } from "@testing-library/react";
import { beforeAll, describe, expect, it, vi } from "vitest";
import { catchDownloads, stubClipboard } from "../../test-support/browser-stubs";
import { foundShop } from "../../test-support/company-fixture";
import { renderWithServices, servicesPerFile } from "../../test-support/render";
import DeliverablesListPage from "./DeliverablesListPage";
import type { BeginnerJob } from "./state";

const services = servicesPerFile();
let companyId: string;
beforeAll(async () => {
  companyId = await foundShop(services());
});
const TITLE = "朝/夜のルーティン";
const BODY = "一行目\n二行目";

async function renderKept() {
  const registry = services();
  const job: BeginnerJob = {
    jobId: "bjob_kept",
    companyId,
    agentName: "ライター",
    theme: "",
    instruction: "朝の記事",
    title: TITLE,
    draft: BODY,
    practice: true,
    phase: "waiting_review",
    createdAt: "2025-02-01T10:00:00.000Z",
    approvedAt: "2025-02-01T11:00:00.000Z",
  };
  await (await registry.getGuidedStore()).keepDeliverable(job);
  renderWithServices(
    <DeliverablesListPage companyId={companyId} onBack={() => undefined} />,
    registry,
  );
  await screen.findByRole("button", { name: "文章をコピー" });
}

const button = (name: string) => screen.getByRole("button", { name });

describe("taking a kept text out", () => {
  it("copies the title, a blank line and the body", async () => {
    const clipboard = stubClipboard();
    await renderKept();
    fireEvent.click(button("文章をコピー"));
    expect(await screen.findByRole("button", { name: "コピーしました" })).toBeTruthy();
    expect(clipboard).toHaveBeenCalledExactlyOnceWith(`${TITLE}\n\n${BODY}`);
    // The text is out: the way on becomes the one primary button.
    const primary = document.querySelectorAll(".primary-cta");
    expect([...primary].map((element) => element.textContent)).toEqual(["ホームへ戻る"]);
  });

  it("says how to copy by hand when the clipboard refuses", async () => {
    stubClipboard({ refuse: true });
    const alert = vi.spyOn(window, "alert").mockImplementation(() => undefined);
    await renderKept();
    fireEvent.click(button("文章をコピー"));
    await waitFor(() =>
      expect(alert).toHaveBeenCalledWith(
        "コピーに失敗しました。本文を選択して手動でコピーしてください。",
      ),
    );
    expect(button("文章をコピー").className).toContain("primary-cta");
    alert.mockRestore();
  });

  it("saves it as a UTF-8 text file named after the title, path characters replaced", async () => {
    const downloads = catchDownloads();
    await renderKept();
    fireEvent.click(button("テキストファイルで保存"));
    expect(screen.getByText("テキストファイルを保存しました")).toBeTruthy();
    expect(await downloads.files()).toEqual([
      {
        fileName: "朝_夜のルーティン.txt",
        mediaType: "text/plain;charset=utf-8",
        text: `${TITLE}\n\n${BODY}\n`,
      },
    ]);
  });
});
