import { fireEvent, render, screen, waitFor } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { catchDownloads, stubClipboard } from "../../test-support/browser-stubs";
import DeliverablesListPage from "./DeliverablesListPage";
import { keepDeliverable, type BeginnerJob } from "./state";

const COMPANY_ID = "cmp_kept";
const TITLE = "朝/夜のルーティン";
const BODY = "一行目\n二行目";

function renderKept() {
  const job: BeginnerJob = {
    jobId: "bjob_kept",
    companyId: COMPANY_ID,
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
  keepDeliverable(job);
  render(<DeliverablesListPage companyId={COMPANY_ID} onBack={() => undefined} />);
}

const button = (name: string) => screen.getByRole("button", { name });

describe("taking a kept text out", () => {
  it("copies the title, a blank line and the body", async () => {
    const clipboard = stubClipboard();
    renderKept();
    fireEvent.click(button("文章をコピー"));
    expect(await screen.findByRole("button", { name: "コピーしました" })).toBeTruthy();
    expect(clipboard).toHaveBeenCalledExactlyOnceWith(`${TITLE}\n\n${BODY}`);
  });

  it("says how to copy by hand when the clipboard refuses", async () => {
    stubClipboard({ refuse: true });
    const alert = vi.spyOn(window, "alert").mockImplementation(() => undefined);
    renderKept();
    fireEvent.click(button("文章をコピー"));
    await waitFor(() =>
      expect(alert).toHaveBeenCalledWith(
        "コピーに失敗しました。本文を選択して手動でコピーしてください。",
      ),
    );
    expect(button("文章をコピー")).toBeTruthy();
    alert.mockRestore();
  });

  it("saves it as a UTF-8 text file named after the title, path characters replaced", async () => {
    const downloads = catchDownloads();
    renderKept();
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
