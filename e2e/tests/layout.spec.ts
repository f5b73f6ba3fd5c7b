// How the guided pages sit on the screen in every look: the card's own spacing, and on a narrow
// window the office first but short enough that the step and its button share the first screen.
import { expect, type Locator, type Page } from "@playwright/test";
import { seedCompany, test } from "../serve-fixture";
import { foundAndHire, home, pressGreen } from "../guided-steps";

const THEMES = ["softworld", "parchment", "classic"] as const;

async function useLook(page: Page, theme: string) {
  await page.evaluate((id) => document.documentElement.setAttribute("data-ui-theme", id), theme);
}

/** The page's own column, beside or below the companion office. */
const pageColumn = (page: Page) => page.locator(".beginner-split-main");

async function expectInFirstScreen(locator: Locator, what: string) {
  const box = await locator.boundingBox();
  expect(box, what).not.toBeNull();
  expect(box!.y, `${what} starts on the first screen`).toBeGreaterThanOrEqual(0);
  expect(box!.y + box!.height, `${what} ends on the first screen`).toBeLessThanOrEqual(800);
}

test.setTimeout(120_000);

test("on a narrow window the office stands first and the step's heading and button stay on the first screen", async ({
  page,
  app,
}) => {
  await page.setViewportSize({ width: 1280, height: 800 });
  await page.goto(app.url);
  await foundAndHire(page, "忙しい人の副業の始め方");
  await page.setViewportSize({ width: 880, height: 800 });

  const views: [string, () => Promise<void>][] = [
    ["home", () => home(page)],
    [
      "themeFirst",
      () =>
        page
          .getByText("やり直し", { exact: true })
          .click()
          .then(() => page.getByRole("button", { name: /発信テーマを決める/ }).click()),
    ],
    [
      "requestFirst",
      async () => {
        await home(page);
        await pressGreen(page, "1人目に仕事を頼む");
      },
    ],
  ];
  for (const [view, open] of views) {
    await open();
    await expect(pageColumn(page)).toHaveAttribute("data-view", view);
    const heading = pageColumn(page).getByRole("heading").first();
    const green = pageColumn(page).locator(".primary-cta:visible, button[type=submit]:visible");
    await expect(green).toHaveCount(1);
    for (const theme of THEMES) {
      await useLook(page, theme);
      await page.evaluate(() => window.scrollTo(0, 0));
      const office = await page.locator(".beginner-split-office").boundingBox();
      const card = await heading.boundingBox();
      expect(office!.y, `${view} in ${theme}: the office comes first`).toBeLessThan(card!.y);
      await expectInFirstScreen(heading, `${view} in ${theme}: the heading`);
      await expectInFirstScreen(green, `${view} in ${theme}: the primary button`);
      // The office scrolls with the page: nothing of it is hidden behind an inner scroll.
      const trapped = await page
        .locator(".beginner-split-office")
        .evaluate((aside) => aside.scrollHeight > aside.clientHeight + 1);
      expect(trapped, `${view} in ${theme}: the office needs no scrolling of its own`).toBe(false);
    }
  }
});

test("the guided cards keep their content off their edges in every look", async ({ page, app }) => {
  await page.goto(app.url);
  await pressGreen(page, "会社をつくる");
  const panel = page.locator(".company-panel");
  for (const theme of THEMES) {
    await useLook(page, theme);
    const padding = await panel.evaluate((element) => {
      const style = getComputedStyle(element);
      return ["Top", "Right", "Bottom", "Left"].map((side) =>
        parseFloat(style.getPropertyValue(`padding-${side.toLowerCase()}`)),
      );
    });
    for (const side of padding) expect(side, `${theme}: inner spacing`).toBeGreaterThanOrEqual(12);
    // The focus ring of the submit button lies inside the card, not cut at its edge.
    const button = await page.getByRole("button", { name: "会社を作成" }).boundingBox();
    const card = await panel.boundingBox();
    expect(button!.x - 5).toBeGreaterThanOrEqual(card!.x);
  }
});

test("the office view's heading is read off its card, not off the background picture", async ({
  page,
  app,
}) => {
  await seedCompany(app, "わたしの会社");
  await page.goto(app.url);
  await page
    .getByRole("navigation", { name: "main" })
    .getByRole("button", { name: "オフィス" })
    .click();
  const office = page.locator(".office-page:not(.is-companion)");
  const heading = office.getByRole("heading", { level: 2 });
  await expect(heading).toHaveText("わたしの会社");
  for (const theme of ["softworld", "parchment"]) {
    await useLook(page, theme);
    const paper = await office.evaluate((element) => getComputedStyle(element).backgroundColor);
    expect(paper, `${theme}: the office has a card behind its heading`).not.toMatch(
      /^rgba\(0, 0, 0, 0\)$|^transparent$/,
    );
    const [card, title] = await Promise.all([office.boundingBox(), heading.boundingBox()]);
    expect(title!.y - card!.y, `${theme}: the heading sits inside the card`).toBeGreaterThanOrEqual(
      12,
    );
  }
});

test("the words name the primary button's colour in the look it has", async ({ page, app }) => {
  await page.goto(app.url);
  const card = page.locator(".now-card");
  await expect(card).toContainText("緑ボタンだけ押してください。");
  await page.getByRole("button", { name: "見た目" }).click();
  await page.getByRole("radio", { name: /黄味寄り/ }).check();
  await page.getByRole("dialog").getByRole("button", { name: "閉じる" }).last().click();
  await expect(card).toContainText("茶色のボタンだけ押してください。");
  await expect(card).not.toContainText("緑");
  const green = await card
    .locator(".primary-cta")
    .evaluate((b) => getComputedStyle(b).backgroundImage);
  // Parchment's button is the terracotta gradient the words now name.
  expect(green).toContain("rgb(181, 106, 69)");
});
