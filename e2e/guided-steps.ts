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
