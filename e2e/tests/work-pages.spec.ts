// The advanced road: connect the AI on its page, ask the CEO assistant, approve the draft on the
// approvals page and follow the run to its end. The host talks to a fake OpenAI server on loopback.
import { expect, type Locator, type Page } from "@playwright/test";
import { articleAiTest } from "../ai-fixture";
import { expectAccessible } from "../a11y";
import { seedCompany } from "../serve-fixture";

const WRITER = { draft: "朝の十分で整える下書きです。", headline: "朝の十分" };
const EDITOR = { article: "編集者が仕上げた朝の記事です。", title: "朝の十分で整える" };

const test = articleAiTest({ writer: WRITER, editor: EDITOR }, seedCompany);

test.setTimeout(180_000);

async function openAdvanced(page: Page, title: string) {
  const menu = page.locator("details.advanced-nav");
  if (!(await menu.evaluate((el) => (el as HTMLDetailsElement).open))) {
    await menu.locator("summary").click();
  }
  await menu.getByRole("button", { name: new RegExp(title) }).click();
}

/** A short fact such as a date keeps to one line rather than folding into a narrow column. */
async function expectOneLine(fact: Locator, what: string) {
  const [height, lineHeight] = await fact.evaluate((element) => [
    element.getBoundingClientRect().height,
    parseFloat(getComputedStyle(element).lineHeight),
  ]);
  expect(height, `${what} stays on one line`).toBeLessThan(1.5 * lineHeight);
}

test("connect the AI, ask the CEO assistant, approve with a comment and see the run complete", async ({
  page,
  ai,
}, testInfo) => {
  const asked: string[] = [];
  page.on("dialog", (dialog) => {
    asked.push(dialog.message());
    void dialog.accept();
  });
  await page.goto(ai.app.url);

  // Connect: store the key, switch OpenAI on.
  await page
    .getByRole("navigation", { name: "main" })
    .getByRole("button", { name: "AIをつなぐ" })
    .click();
  await expect(page.getByRole("heading", { name: "OpenAI" })).toBeVisible();
  await page.getByLabel("APIキー（保存後は再表示しません）").fill("sk-e2e-work-pages-0000");
  await page.getByRole("button", { name: "キーを保存" }).click();
  await expect(page.getByText(/^キー状態: 登録済み（/)).toBeVisible();
  await page.getByRole("checkbox", { name: "有効にする" }).check();
  await expect(page.getByText("設定を保存しました（次回の仕事実行から反映）。")).toBeVisible();
  await expectAccessible(page);

  // Ask the CEO assistant and confirm in its panel.
  await openAdvanced(page, "社長AIに頼む");
  await expect(page.getByText("AI接続: 準備OK")).toBeVisible();
  await page.getByLabel("依頼内容（自然言語）").fill("朝のルーティンを整える短い記事を書いて");
  await page.getByRole("button", { name: "記事の仕事手順を用意する" }).click();
  await expect(page.getByText(/^記事の仕事手順を用意しました: /)).toBeVisible({ timeout: 20_000 });
  await page.getByRole("button", { name: "内容を確認して実行…" }).click();
  const panel = page.getByRole("dialog", { name: "実行の最終確認" });
  await expect(panel).toContainText("約 $0.04");
  // The start button stands clear of the facts above it.
  const [facts, start] = await Promise.all([
    panel.locator("dl").boundingBox(),
    panel.getByRole("button", { name: "開始する" }).boundingBox(),
  ]);
  expect(start!.y - (facts!.y + facts!.height)).toBeGreaterThanOrEqual(8);
  await expectAccessible(page);
  expect(ai.fake.calls).toHaveLength(0);
  await panel.getByRole("button", { name: "開始する" }).click();

  // The run detail shows it waiting for the owner.
  await expect(page.getByRole("heading", { name: "仕事の詳細" })).toBeVisible({ timeout: 30_000 });
  await expect(page.locator("p", { hasText: /^状態:/ }).locator(".badge")).toHaveText("許可待ち");

  // Approve on the approvals page with a comment.
  await openAdvanced(page, "あなたの確認待ち");
  await expect(page.locator(".practice-draft")).toHaveText(WRITER.draft);
  await expectOneLine(page.locator(".approval-item p", { hasText: /^作成:/ }), "the asked time");
  await expectAccessible(page);
  await page.getByRole("textbox", { name: "コメント" }).fill("この方針でOK");
  await page.getByRole("button", { name: "許可する" }).click();

  // The run detail follows the editor to the end.
  await expect(page.getByRole("heading", { name: "仕事の詳細" })).toBeVisible();
  await expect(page.locator("p", { hasText: /^状態:/ }).locator(".badge")).toHaveText("完了", {
    timeout: 30_000,
  });
  await page.getByText("くわしい記録（通常は開かなくてOK）").click();
  await expect(page.locator(".event-list")).toContainText("RUN_COMPLETED");
  await expect(page.locator(".event-list")).toContainText("APPROVAL_APPROVED");
  await expect(page.locator("pre.handoff-pre").last()).toContainText(EDITOR.article);
  await expect(page.locator('.workflow-diagram [data-node-id="node_editor"]')).toHaveClass(
    /status-completed/,
  );
  // Boxes and facts say who did each step, with room between a fact's name and its value.
  await expect(
    page.locator('.workflow-diagram [data-node-id="node_writer"] .diagram-node-label'),
  ).toHaveText("記事の下書き担当");
  const tokens = page.locator(".run-detail-page dl.pairs dt", { hasText: "トークン" });
  const [name, value] = await Promise.all([
    tokens.boundingBox(),
    tokens.locator("+ dd").boundingBox(),
  ]);
  expect(value!.x - (name!.x + name!.width)).toBeGreaterThanOrEqual(8);
  await expectAccessible(page);

  expect(asked).toEqual([
    "記事制作用のAI社員2名（ライター・編集者）と仕事の手順（下書き→許可→編集）を用意して使える状態にします。よろしいですか？",
    "許可すると編集の続き（追加で実AIが動く可能性）が進みます。追加課金の可能性があります。許可しますか？",
  ]);
  expect(ai.fake.calls).toHaveLength(2);

  // How the finished run and the AI page look under the two main themes.
  for (const theme of ["softworld", "parchment"]) {
    await page.evaluate((id) => localStorage.setItem("uiTheme.v2", id), theme);
    await page
      .getByRole("navigation", { name: "main" })
      .getByRole("button", { name: "見た目" })
      .click();
    await page
      .getByRole("radio", { name: new RegExp(theme === "softworld" ? "緑寄り" : "黄味寄り") })
      .check();
    await page
      .getByRole("dialog", { name: "見た目" })
      .getByRole("button", { name: "閉じる" })
      .last()
      .click();
    await openAdvanced(page, "仕事の履歴");
    const row = page.locator(".run-row").first();
    for (const fact of ["作成:", "推定費用:"]) {
      await expectOneLine(row.locator("span", { hasText: fact }), `${theme}: ${fact}`);
    }
    await row.click();
    await expect(page.locator("p", { hasText: /^状態:/ }).locator(".badge")).toHaveText("完了");
    await expectAccessible(page);
    await page.screenshot({ path: testInfo.outputPath(`run-detail-${theme}.png`), fullPage: true });
    await page
      .getByRole("navigation", { name: "main" })
      .getByRole("button", { name: "AIをつなぐ" })
      .click();
    await expect(page.getByRole("heading", { name: "OpenAI" })).toBeVisible();
    await expectAccessible(page);
    await page.screenshot({
      path: testInfo.outputPath(`ai-connection-${theme}.png`),
      fullPage: true,
    });
  }
});
