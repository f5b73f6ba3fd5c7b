import { expectAccessible } from "../a11y";
import { expect, seedCompany, test } from "../serve-fixture";

const THEMES = ["softworld", "parchment", "classic"] as const;

for (const theme of THEMES) {
  test(`the ${theme} look passes the accessibility check`, async ({ page, app }, testInfo) => {
    await page.addInitScript((id) => localStorage.setItem("uiTheme.v2", id), theme);
    await page.goto(app.url);
    await expect(page.locator("html")).toHaveAttribute("data-ui-theme", theme);
    await expect(page.getByRole("navigation", { name: "main" })).toBeVisible();
    await page.getByText("やり直し", { exact: true }).click();
    if (theme !== "classic") {
      // Body and brand are set in the shipped faces, not in a fallback.
      const loaded = await page.evaluate(async () => {
        await document.fonts.ready;
        return [...document.fonts]
          .filter((face) => face.status === "loaded")
          .map((face) => `${face.family.replace(/"/g, "")} ${face.weight}`);
      });
      expect(loaded).toEqual(
        expect.arrayContaining([
          "IBM Plex Sans JP 400",
          "IBM Plex Sans JP 700",
          "Shippori Mincho 700",
        ]),
      );
    }
    await expectAccessible(page);
    await page.screenshot({ path: testInfo.outputPath(`shell-${theme}.png`), fullPage: true });
  });
}

test("the shell works from the keyboard alone", async ({ page, app }) => {
  await page.goto(app.url);
  const guide = page.getByRole("button", { name: "使い方" });
  await guide.focus();
  await page.keyboard.press("Enter");
  const dialog = page.getByRole("dialog", { name: "使い方" });
  await expect(dialog).toBeVisible();
  for (let i = 0; i < 3; i++) {
    await page.keyboard.press("Tab");
    expect(await dialog.evaluate((box) => box.contains(document.activeElement))).toBe(true);
  }
  // Focus is visible where it stands.
  const outline = await page.evaluate(
    () => getComputedStyle(document.activeElement as Element).outlineStyle,
  );
  expect(outline).not.toBe("none");
  await expectAccessible(page);
  await page.keyboard.press("Escape");
  await expect(dialog).toBeHidden();
  await expect(guide).toBeFocused();

  const menu = page.locator("details.step-nav");
  await menu.locator("summary").focus();
  await page.keyboard.press("Enter");
  await expect(menu).toHaveAttribute("open", "");
  await page.keyboard.press("Tab");
  await page.keyboard.press("Escape");
  await expect(menu).not.toHaveAttribute("open", "");
  await expect(menu.locator("summary")).toBeFocused();
});

test("the companion stands beside the page, and above it at 900px or less", async ({
  page,
  app,
}, testInfo) => {
  await seedCompany(app);
  await page.setViewportSize({ width: 1280, height: 800 });
  await page.goto(app.url);
  const office = page.getByRole("complementary", { name: "オフィスの様子" });
  const main = page.locator(".beginner-split-main");
  await expect(office).toBeVisible();
  let officeBox = (await office.boundingBox())!;
  let mainBox = (await main.boundingBox())!;
  expect(officeBox.x + officeBox.width).toBeLessThanOrEqual(mainBox.x);
  expect(Math.abs(officeBox.y - mainBox.y)).toBeLessThan(2);

  await page.setViewportSize({ width: 900, height: 800 });
  await expect
    .poll(async () => (await office.boundingBox())!.y < (await main.boundingBox())!.y)
    .toBe(true);
  officeBox = (await office.boundingBox())!;
  mainBox = (await main.boundingBox())!;
  expect(officeBox.y + officeBox.height).toBeLessThanOrEqual(mainBox.y);
  await expectAccessible(page);
  await page.screenshot({ path: testInfo.outputPath("shell-narrow.png"), fullPage: true });
});
