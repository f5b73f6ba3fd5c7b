import { existsSync } from "node:fs";
import { join } from "node:path";
import { expect, test } from "../serve-fixture";

test("the page opens the migrated database through the host", async ({ page, app }) => {
  await page.goto(app.url);
  await expect(page).toHaveTitle("Wrenmoor");
  await expect(page.locator("html")).toHaveAttribute("lang", "ja");
  // The shell's first refresh reads the company, which opens the database.
  await expect(page.getByRole("navigation", { name: "main" })).toBeVisible();
  await expect
    .poll(() => existsSync(join(app.configHome, "local.wrenmoor.companyos", "wrenmoor_company.db")))
    .toBe(true);
});

test("without the launch token nothing is served", async ({ page, app }) => {
  const response = await page.goto(new URL(app.url).origin + "/");
  expect(response?.status()).toBe(403);
});
