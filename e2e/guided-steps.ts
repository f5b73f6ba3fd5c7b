// Steps the guided journeys share.
import { expect, type Page } from "@playwright/test";

/** Presses the page's one green button (outside the office companion), after checking its label. */
export async function pressGreen(page: Page, label: string) {
  const green = page
    .locator(".app-main, .beginner-split-main")
    .locator(".primary-cta:visible, button[type=submit]:visible");
  await expect(green).toHaveCount(1);
  await expect(green).toHaveText(label);
  await green.click();
}

export async function home(page: Page) {
  await page
    .getByRole("navigation", { name: "main" })
    .getByRole("button", { name: "ホーム" })
    .click();
}

/**
 * With WRENMOOR_RUNG_SHOTS set to a folder, saves the home screen at this rung in both main
 * looks, so the ladder can be looked at screen by screen.
 */
export async function captureRung(page: Page, rung: number) {
  const folder = process.env.WRENMOOR_RUNG_SHOTS;
  if (!folder) return;
  for (const theme of ["softworld", "parchment"]) {
    await page.evaluate((id) => document.documentElement.setAttribute("data-ui-theme", id), theme);
    await page.screenshot({
      path: `${folder}/rung-${String(rung).padStart(2, "0")}-${theme}.png`,
      fullPage: true,
    });
  }
  await page.evaluate(() => document.documentElement.setAttribute("data-ui-theme", "softworld"));
}

/** Founds the company, chooses the theme and hires the writer, each with its green button. */
export async function foundAndHire(page: Page, theme: string) {
  await pressGreen(page, "会社をつくる");
  await pressGreen(page, "会社を作成");
  await pressGreen(page, "ホームへ戻る（完了）");
  await pressGreen(page, "発信テーマを決める");
  await page.getByRole("textbox", { name: /^発信テーマ/ }).fill(theme);
  await pressGreen(page, "テーマを保存して完了");
  await pressGreen(page, "最初のAI社員をつくる");
  await pressGreen(page, "採用する");
  await expect(page.locator(".now-card[data-rung]")).toHaveAttribute("data-rung", "4");
}

/** From an empty installation: founds and hires, then asks, approves and keeps the first text in practice mode. */
export async function keepFirstPracticeDeliverable(page: Page, theme: string) {
  await foundAndHire(page, theme);
  await pressGreen(page, "1人目に仕事を頼む");
  await pressGreen(page, "頼む");
  await pressGreen(page, "1人目の下書きを許可");
  await pressGreen(page, "許可する");
  await pressGreen(page, "1人目の成果物を残す");
  await expect(page.getByRole("heading", { name: "1人目の成果物を残す" })).toBeVisible();
  await pressGreen(page, "1人目の成果物を残す");
}
