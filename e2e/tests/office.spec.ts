// The office as the owner sees it: the scene with none, one and two employees in both main
// looks, an employee walking up to report, and reduced motion keeping every figure still.
import type { Page, TestInfo } from "@playwright/test";
import { expectAccessible } from "../a11y";
import { pressGreen } from "../guided-steps";
import { expect, seedCompany, sql, test, type ServedApp } from "../serve-fixture";

const COMPANY = "cmp_e2e";
/** The office view itself, not the companion copy beside the guided pages. */
const FULL_OFFICE = ".office-page:not(.is-companion)";
const office = (page: Page) => page.locator(FULL_OFFICE);

const SIZES: Record<string, [number, number]> = {
  "office-room.jpg": [960, 540],
  "desk-writer.png": [288, 288],
  "ceo-male-set.png": [320, 320],
  "writer-male-stand.png": [256, 256],
  "writer-female-stand.png": [256, 256],
};

async function openOffice(page: Page) {
  const nav = page.getByRole("navigation", { name: "main" });
  await nav.getByRole("button", { name: "ホーム" }).click();
  await nav.getByRole("button", { name: "オフィス" }).click();
  await expect(office(page).locator(".dq-stage")).toBeVisible();
  await page.waitForFunction(() =>
    [...document.querySelectorAll<HTMLImageElement>(".dq-stage img")].every(
      (img) => img.complete && img.naturalWidth > 0,
    ),
  );
}

/** Saves the office in both main looks, for a person to look at. */
async function shoot(page: Page, name: string, testInfo: TestInfo) {
  for (const theme of ["softworld", "parchment"]) {
    await page.evaluate((id) => document.documentElement.setAttribute("data-ui-theme", id), theme);
    await page
      .locator(FULL_OFFICE)
      .screenshot({ path: testInfo.outputPath(`office-${name}-${theme}.png`) });
  }
}

async function hire(page: Page, menuItem: string, landsOn: "home" | "office") {
  await page
    .locator("details.step-nav")
    .evaluate((menu) => ((menu as HTMLDetailsElement).open = true));
  await page.getByRole("button", { name: new RegExp(menuItem) }).click();
  await pressGreen(page, "採用する");
  // Hiring ends on its own view once the shell has refreshed; a view opened before that would
  // be replaced by it.
  await expect(page.locator(`[data-view="${landsOn}"]`)).toBeVisible();
}

async function putFirstJob(app: ServedApp, phase: "working" | "waiting_review") {
  await sql(
    app,
    "sql_execute",
    `INSERT INTO guided_jobs (company_id, slot, job_id, agent_name, theme, instruction, title,
       draft, practice, phase, created_at)
     VALUES ($1, 'first', 'bjob_e2e', '文章を書く人', '', '書いて', 'はじめての記事', '本文', 1, $2, $3)
     ON CONFLICT (company_id, slot) DO UPDATE SET phase = excluded.phase`,
    [COMPANY, phase, new Date().toISOString()],
  );
}

test("the office fills up as employees are hired, and a waiting one walks up to report", async ({
  page,
  app,
}, testInfo) => {
  test.setTimeout(120_000);
  await seedCompany(app);
  await page.setViewportSize({ width: 1100, height: 900 });
  await page.goto(app.url);

  await openOffice(page);
  await expect(office(page).locator(".dq-figure")).toHaveCount(0);
  await expect(office(page).locator(".dq-window-text")).toHaveText(
    "まだ机に立つAI社員がいません。",
  );
  await shoot(page, "0-employees", testInfo);

  await hire(page, "最初のAI社員をつくる", "home");
  await openOffice(page);
  await expect(office(page).locator(".dq-figure")).toHaveCount(1);
  await shoot(page, "1-employee", testInfo);

  await hire(page, "もう1人 AI社員を追加", "office");
  await expect(office(page).locator(".dq-figure")).toHaveCount(2);
  await page.waitForFunction(() =>
    [...document.querySelectorAll<HTMLImageElement>(".dq-stage img")].every((img) => img.complete),
  );
  const sizes = await office(page)
    .locator(".dq-stage img")
    .evaluateAll((imgs) =>
      (imgs as HTMLImageElement[]).map((img) => ({
        file: new URL(img.src).pathname.split("/").pop()!,
        size: [img.naturalWidth, img.naturalHeight],
        draggable: img.draggable,
      })),
    );
  for (const { file, size, draggable } of sizes) {
    expect(size, file).toEqual(SIZES[file]);
    expect(draggable, file).toBe(false);
  }
  // Every picture is drawn with one art pixel of four picture pixels, and every one is shown at
  // the same whole number of screen pixels per art pixel, here and beside the guided pages.
  const artPixels = (stage: string) =>
    page
      .locator(`${stage} .dq-stage img`)
      .evaluateAll((images) =>
        images.map(
          (img) =>
            ((img as HTMLImageElement).getBoundingClientRect().width * 4) /
            (img as HTMLImageElement).naturalWidth,
        ),
      );
  expect(new Set(await artPixels(FULL_OFFICE))).toEqual(new Set([3]));
  // The scene takes no pointer: a point on a figure reaches the page behind the stage.
  const box = (await office(page).locator(".dq-figure-writer").boundingBox())!;
  const hit = await page.evaluate(
    ([x, y]) => document.elementFromPoint(x, y)?.closest(".dq-stage") ?? null,
    [box.x + box.width / 2, box.y + box.height / 2],
  );
  expect(hit).toBeNull();
  await expectAccessible(page);
  await shoot(page, "2-employees", testInfo);

  await page
    .getByRole("navigation", { name: "main" })
    .getByRole("button", { name: "ホーム" })
    .click();
  await expect(page.locator(".office-page.is-companion .dq-stage img").first()).toBeVisible();
  expect(new Set(await artPixels(".office-page.is-companion"))).toEqual(new Set([2]));

  await putFirstJob(app, "waiting_review");
  await openOffice(page);
  const writer = office(page).locator(".dq-figure-writer");
  await expect(writer).toHaveClass(/at-ceo/);
  await expect(writer).not.toHaveClass(/is-walking/, { timeout: 5000 });
  await expect(office(page).locator(".dq-window-text")).toContainText(
    "社長の机の前で報告している。",
  );
  await shoot(page, "reporting", testInfo);
});

test("under reduced motion a waiting employee is at the owner's desk at once and no figure moves", async ({
  page,
  app,
}) => {
  await page.emulateMedia({ reducedMotion: "reduce" });
  await seedCompany(app);
  await page.goto(app.url);
  await hire(page, "最初のAI社員をつくる", "home");
  await putFirstJob(app, "waiting_review");
  await openOffice(page);

  const writer = office(page).locator(".dq-figure-writer");
  await expect(writer).toHaveClass("dq-figure dq-figure-writer at-ceo");
  const slide = await writer.evaluate((el) => parseFloat(getComputedStyle(el).transitionDuration));
  expect(slide).toBeLessThan(0.01);
  await page.getByRole("button", { name: /の提出を見る$/ }).click();
  await expect(writer).toHaveClass("dq-figure dq-figure-writer");

  // A working employee keeps still too: no bobbing.
  await putFirstJob(app, "working");
  await openOffice(page);
  await expect(writer).toHaveClass("dq-figure dq-figure-writer is-seated is-working");
  expect(await writer.locator("img").evaluate((el) => getComputedStyle(el).animationName)).toBe(
    "none",
  );
});
