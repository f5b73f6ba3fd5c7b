// The page census: walks the guided road and the advanced pages in Chromium against
// wrenmoor-serve (real AI answered by the fake OpenAI server) and prints, for each owner action,
// its bridge calls and the waves they ran in beside the floor the action needs; and the first
// load's time beside fetching the same files with curl.
import { expect, type Page } from "@playwright/test";
import { execFileSync } from "node:child_process";
import { articleAiTest } from "../ai-fixture";
import { foundAndHire, home, pressGreen } from "../guided-steps";
import { BridgeCensus, censusTable } from "./bridge-census";

const test = articleAiTest(
  {
    writer: { draft: "下書きです。", headline: "見出し" },
    editor: { article: "仕上げた記事です。", title: "題" },
  },
  async (app) => {
    await app.invoke("provider_secret_set", { provider: "openai", apiKey: "sk-census-0000" });
    const db = await app.invoke<string>("sql_load", { db: "sqlite:wrenmoor_company.db" });
    await app.invoke("sql_execute", {
      db,
      query: "UPDATE provider_settings SET enabled = 1 WHERE provider_id = 'openai'",
      values: [],
    });
  },
);
test.setTimeout(300_000);

/**
 * Runs in the page before its own scripts: `homeButtonDrawn` settles with the milliseconds from
 * the start of navigation until the first frame showing the home card's button has been drawn.
 */
function watchHomeButton() {
  (window as unknown as { homeButtonDrawn: Promise<number> }).homeButtonDrawn = new Promise(
    (resolve) => {
      const observer = new MutationObserver(() => {
        if (!document.querySelector(".now-card .primary-cta")) return;
        observer.disconnect();
        requestAnimationFrame(() => setTimeout(() => resolve(performance.now()), 0));
      });
      observer.observe(document, { childList: true, subtree: true });
    },
  );
}

/**
 * Milliseconds until the home card's button is on screen, timed in the page: asking from here
 * once it shows would add the test runner's own polling and round trips.
 */
async function loadToHomeButton(page: Page, url: string): Promise<number> {
  await page.goto(url, { waitUntil: "commit" });
  const drawn = await page.evaluate(
    () => (window as unknown as { homeButtonDrawn: Promise<number> }).homeButtonDrawn,
  );
  await page.locator(".now-card .primary-cta").waitFor();
  return Math.round(drawn);
}

/** The files of the first load fetched one after another with curl, as the browser asked. */
function curlSameFiles(urls: string[], token: string, encoding: string): number {
  let total = 0;
  for (const url of urls) {
    const withToken = new URL(url);
    withToken.searchParams.set("token", token);
    const seconds = execFileSync("curl", [
      "-s",
      "-o",
      "/dev/null",
      "-w",
      "%{time_total}",
      "-H",
      `Accept-Encoding: ${encoding}`,
      withToken.href,
    ]).toString();
    total += Number(seconds) * 1000;
  }
  return Math.round(total);
}

async function openMenuItem(page: Page, menu: string, item: RegExp) {
  const details = page.locator("details", { has: page.locator("summary", { hasText: menu }) });
  if (!(await details.evaluate((element) => (element as HTMLDetailsElement).open))) {
    await details.locator("summary").click();
  }
  await details.getByRole("button", { name: item }).click();
}

/** Milliseconds from the click on a menu item until the page's heading is in the document. */
async function firstVisit(page: Page, menu: string, item: RegExp, heading: string) {
  const details = page.locator("details", { has: page.locator("summary", { hasText: menu }) });
  if (!(await details.evaluate((element) => (element as HTMLDetailsElement).open))) {
    await details.locator("summary").click();
  }
  const button = details.getByRole("button", { name: item });
  await button.evaluate(
    (element, text) =>
      new Promise<void>((done) => {
        const started = performance.now();
        const shown = () =>
          [...document.querySelectorAll("h1, h2")].some((h) => h.textContent === text);
        const observer = new MutationObserver(() => {
          if (!shown()) return;
          observer.disconnect();
          (window as unknown as { visitMs: number }).visitMs = performance.now() - started;
          done();
        });
        observer.observe(document.body, { childList: true, subtree: true });
        (element as HTMLButtonElement).click();
      }),
    heading,
  );
  return Math.round(await page.evaluate(() => (window as unknown as { visitMs: number }).visitMs));
}

test("page census", async ({ page, ai }) => {
  page.on("dialog", (dialog) => void dialog.accept());
  const census = new BridgeCensus(page);
  const lines: string[] = [];

  const encodings: string[] = [];
  page.on("request", (request) => {
    if (request.resourceType() === "document") {
      encodings.push(request.headers()["accept-encoding"] ?? "");
    }
  });
  await page.context().addInitScript(watchHomeButton);
  const emptyLoad = await loadToHomeButton(page, ai.app.url);
  // What the page fetched before its button was drawn; the rest follows the first screen.
  const files = await page.evaluate(
    (drawn) => [
      location.href,
      ...performance
        .getEntriesByType("resource")
        .filter((entry) => entry.startTime < drawn && /\/assets\/.*\.(js|css)$/.test(entry.name))
        .map((entry) => entry.name),
    ],
    emptyLoad,
  );
  const token = new URL(ai.app.url).searchParams.get("token") ?? "";
  const curlMs = curlSameFiles(files, token, encodings[0] ?? "");
  lines.push(
    `first load to the home button (empty installation)  ${emptyLoad} ms; the same ${files.length} files with curl ${curlMs} ms`,
  );

  await pressGreen(page, "会社をつくる");
  await census.measure("会社を作成", "1-2", async () => {
    await pressGreen(page, "会社を作成");
    await expect(page.getByRole("button", { name: "ホームへ戻る（完了）" })).toBeVisible();
  });
  await pressGreen(page, "ホームへ戻る（完了）");
  await pressGreen(page, "発信テーマを決める");
  await page.getByRole("textbox", { name: /^発信テーマ/ }).fill("朝活の続け方");
  await census.measure("theme page save", "≤ 3", () => pressGreen(page, "テーマを保存して完了"));
  await pressGreen(page, "最初のAI社員をつくる");
  await census.measure("採用する (first hire)", "≤ 4", async () => {
    await pressGreen(page, "採用する");
    await expect(page.locator(".now-card[data-rung]")).toHaveAttribute("data-rung", "4");
  });
  await census.measure("full refresh (ホーム)", "2-3 waves", () => home(page));

  const visitMs = await firstVisit(page, "その他の機能", /^社長AIに頼む/, "社長AIに頼む");
  await census.measure("記事の仕事手順を用意する", "≤ 4", async () => {
    await page.getByRole("button", { name: "記事の仕事手順を用意する" }).click();
    await expect(page.getByText(/^記事の仕事手順を用意しました/)).toBeVisible();
  });

  await openMenuItem(page, "その他の機能", /^仕事の試験実行/);
  await page.getByRole("textbox", { name: "依頼文" }).fill("朝の習慣について短い記事を書いて");
  await census.measure("仕事を依頼する (to its first state)", "≤ 6", async () => {
    await page.getByRole("button", { name: "仕事を依頼する" }).click();
    await expect(page.getByText("仕事を開始しました。")).toBeVisible();
  });

  await census.measure("open the workflows page", "≤ 2, constant", async () => {
    await openMenuItem(page, "その他の機能", /^仕事の手順/);
    await expect(page.getByRole("heading", { name: "仕事の手順" })).toBeVisible();
  });

  await openMenuItem(page, "その他の機能", /^事業の考えかた/);
  await expect(page.locator(".wizard-actions")).toBeVisible();
  await census.measure("design wizard 次へ", "1", () =>
    page.getByRole("button", { name: "次へ", exact: true }).click(),
  );
  while (await page.getByRole("button", { name: "次へ", exact: true }).isVisible()) {
    await page.getByRole("button", { name: "次へ", exact: true }).click();
    await expect(page.locator(".wizard-actions button.primary-cta")).toBeEnabled();
  }
  await census.measure("design wizard 完了", "≤ 2", () =>
    page.getByRole("button", { name: "完了", exact: true }).click(),
  );
  await home(page);
  await pressGreen(page, "1人目に仕事を頼む");
  await expect(page.getByRole("radio", { name: "実AI（課金の可能性あり）" })).toBeChecked();
  await census.measure("頼む (guided, real AI, to the draft)", "≤ 6", async () => {
    await pressGreen(page, "頼む");
    await expect(page.getByText("依頼できました。")).toBeVisible();
  });
  await home(page);

  const returningLoad = await loadToHomeButton(page, ai.app.url);
  lines.push(`first load to the home button (returning owner)  ${returningLoad} ms`);
  lines.push(`first visit to a page (社長AIに頼む), its code preloaded  ${visitMs} ms (floor 50)`);
  console.log(`\n${censusTable(census.figures)}\n${lines.join("\n")}`);
});
