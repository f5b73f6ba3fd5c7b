// Kept texts leave the application as files, and leave the list only after the owner agrees.
import { readFile } from "node:fs/promises";
import { expectAccessible } from "../a11y";
import { keepFirstPracticeDeliverable, pressGreen } from "../guided-steps";
import { expect, test } from "../serve-fixture";

test.setTimeout(120_000);

test("a kept text is saved as a UTF-8 file named after its title, and deleting asks first", async ({
  page,
  app,
}) => {
  await page.goto(app.url);
  await keepFirstPracticeDeliverable(page, "副業/本業: 両立");
  await pressGreen(page, "成果物一覧");

  // Beside the office the list stands above the text, so the text keeps a readable width.
  const detail = (await page.locator(".deliverable-detail").boundingBox())!;
  const column = (await page.locator(".beginner-split-main .company-panel").boundingBox())!;
  expect(detail.width).toBeGreaterThan(column.width * 0.8);

  const title = "【練習】副業/本業: 両立のはじめの一歩";
  const body = await page.locator(".deliverable-detail .practice-draft").textContent();
  expect(body).toContain("## 本文案");
  const [download] = await Promise.all([
    page.waitForEvent("download"),
    page.getByRole("button", { name: "テキストファイルで保存" }).click(),
  ]);
  expect(download.suggestedFilename()).toBe("【練習】副業_本業_ 両立のはじめの一歩.txt");
  const bytes = await readFile(await download.path());
  expect(bytes.equals(Buffer.from(`${title}\n\n${body}\n`, "utf8"))).toBe(true);
  await expect(page.getByRole("status")).toHaveText("テキストファイルを保存しました");
  // The text is out: the way on is now the page's one primary button.
  await expect(page.locator(".beginner-split-main .primary-cta")).toHaveText("ホームへ戻る");
  await expectAccessible(page);

  const asked: string[] = [];
  page.once("dialog", (dialog) => {
    asked.push(dialog.message());
    void dialog.dismiss();
  });
  await page.getByRole("button", { name: "この成果物を削除" }).click();
  expect(asked).toEqual([`「${title}」を成果物一覧から削除しますか？`]);
  await expect(page.locator(".deliverables-list button")).toHaveCount(1);

  page.once("dialog", (dialog) => void dialog.accept());
  await page.getByRole("button", { name: "この成果物を削除" }).click();
  await expect(page.getByText("まだ成果物がありません。", { exact: false })).toBeVisible();
  await expectAccessible(page);
});
