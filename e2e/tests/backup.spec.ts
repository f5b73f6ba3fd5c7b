// The whole company leaves as one file and comes back on an empty installation, through the page.
import { expectAccessible } from "../a11y";
import { keepFirstPracticeDeliverable } from "../guided-steps";
import { expect, startServe, test, type ServedApp } from "../serve-fixture";
import type { Page } from "@playwright/test";
import { basename } from "node:path";

test.setTimeout(120_000);

async function openBackupPage(page: Page) {
  await page.getByText("その他の機能", { exact: true }).click();
  await page.getByRole("button", { name: /バックアップと復元/ }).click();
  await expect(page.getByRole("heading", { name: "バックアップと復元" })).toBeVisible();
}

let empty: ServedApp | undefined;
test.afterEach(async () => {
  await empty?.stop();
  empty = undefined;
});

test("a saved backup restores the company and its deliverable on an empty installation", async ({
  page,
  app,
  browser,
}) => {
  await page.goto(app.url);
  await keepFirstPracticeDeliverable(page, "朝の習慣");

  await openBackupPage(page);
  const [download] = await Promise.all([
    page.waitForEvent("download"),
    page.getByRole("button", { name: "バックアップを保存" }).click(),
  ]);
  expect(download.suggestedFilename()).toMatch(/^wrenmoor-\d{8}-\d{4}\.wrenmoor-backup$/);
  await expect(page.getByRole("status")).toContainText(download.suggestedFilename());
  const file = await download.path();
  await page.reload();
  await page.waitForLoadState("networkidle");
  const rung = await page.locator(".now-card[data-rung]").getAttribute("data-rung");

  // A new computer: another installation, another browser profile, no company yet.
  empty = await startServe();
  const fresh = await (await browser.newContext()).newPage();
  await fresh.goto(empty.url);
  await openBackupPage(fresh);
  await expect(fresh.getByText(/APIキーはバックアップに入りません/)).toBeVisible();
  await expectAccessible(fresh);
  await expect(fresh.locator(".backup-file-pick")).toHaveText("ファイルを選ぶまだ選んでいません");
  await fresh.getByLabel("バックアップファイル").setInputFiles(file);
  await expect(fresh.locator(".backup-file-pick")).toContainText(basename(file));
  const asked: string[] = [];
  fresh.once("dialog", (dialog) => {
    asked.push(dialog.message());
    void dialog.accept();
  });
  await Promise.all([
    fresh.waitForEvent("load"),
    fresh.getByRole("button", { name: "バックアップから復元" }).click(),
  ]);
  expect(asked[0]).toContain("すべて置き換えます");

  await expect(fresh.locator(".now-card[data-rung]")).toHaveAttribute("data-rung", rung!);
  await fresh
    .getByRole("navigation", { name: "main" })
    .getByRole("button", { name: "成果物一覧" })
    .click();
  await expect(fresh.getByText("【練習】朝の習慣のはじめの一歩").first()).toBeVisible();
});

test("a file that is no backup is refused in Japanese and changes nothing", async ({ page }) => {
  await page.goto((await startServeOnce()).url);
  await openBackupPage(page);
  await page.getByLabel("バックアップファイル").setInputFiles({
    name: "memo.wrenmoor-backup",
    mimeType: "text/plain",
    buffer: Buffer.from("ただのメモです\n"),
  });
  page.once("dialog", (dialog) => void dialog.accept());
  await page.getByRole("button", { name: "バックアップから復元" }).click();
  await expect(page.getByRole("alert")).toHaveText(
    "このファイルは Wrenmoor のバックアップではありません。拡張子が .wrenmoor-backup のファイルを選んでください。今のデータはそのままです。",
  );
  await expect(page.getByRole("heading", { name: "バックアップと復元" })).toBeVisible();
});

async function startServeOnce(): Promise<ServedApp> {
  empty = await startServe();
  return empty;
}
