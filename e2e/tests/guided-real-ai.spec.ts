// The guided road with real AI: the host talks to a fake OpenAI server on loopback, which answers
// as the article workflow's writer and editor.
import { expect, type Page } from "@playwright/test";
import { articleAiTest, connectProvider } from "../ai-fixture";
import { sql } from "../serve-fixture";
import { expectAccessible } from "../a11y";
import { captureRung, foundAndHire, home, pressGreen } from "../guided-steps";

const WRITER = { draft: "書き手の下書きです。", headline: "書き手の見出し" };
const EDITOR = { article: "編集者が仕上げた記事です。\n二行目。", title: "仕上げた題" };

const test = articleAiTest({ writer: WRITER, editor: EDITOR }, connectProvider);

test.setTimeout(180_000);

const rungOf = (page: Page) => page.locator(".now-card[data-rung]");

test("a real-AI request is confirmed, approved and kept as the editor's article", async ({
  page,
  ai,
}) => {
  await page.goto(ai.app.url);
  await foundAndHire(page, "朝活の続け方");
  await pressGreen(page, "1人目に仕事を頼む");
  await expect(page.getByRole("radio", { name: "実AI（課金の可能性あり）" })).toBeChecked();

  const asked: string[] = [];
  page.on("dialog", (dialog) => {
    asked.push(dialog.message());
    void dialog.accept();
  });
  await pressGreen(page, "頼む");
  await expect(page.getByText("依頼できました。")).toBeVisible();
  await expect(page.getByText("いまの進み: 許可待ち")).toBeVisible();
  await expect(page.locator(".practice-draft")).toHaveText(WRITER.draft);
  // The fake reports 18 tokens a reply; at gpt-4o-mini's price that is well under a cent.
  await expect(page.locator(".job-cost")).toHaveText(
    "この仕事の利用: トークン 18 ／ 推定費用 $0.01未満",
  );
  await expectAccessible(page);
  expect(asked).toEqual([
    "実AI（OpenAI）へリクエストを送ります。少額課金の可能性があります。開始しますか？",
  ]);

  await home(page);
  await expect(rungOf(page)).toHaveAttribute("data-rung", "5");
  await expect(rungOf(page)).toContainText("依頼済み（実AIの下書きあり）");
  await pressGreen(page, "1人目の下書きを許可");
  await page.getByRole("textbox", { name: "一言メモ（書かなくてもOK）" }).fill("この方針で");
  await pressGreen(page, "許可する");
  await expect(page.getByText("許可できました。")).toBeVisible();
  await expect(page.getByText("許可しました。次は「1人目の成果物を残す」です。")).toBeVisible();
  await expect(page.locator(".practice-draft")).toHaveText(EDITOR.article);
  await expect(page.locator(".job-cost")).toHaveText(
    "この仕事の利用: トークン 36 ／ 推定費用 $0.01未満",
  );
  await expectAccessible(page);
  expect(asked).toHaveLength(2);

  await pressGreen(page, "1人目の成果物を残す");
  await expect(page.getByRole("heading", { name: "1人目の成果物を残す" })).toBeVisible();
  await pressGreen(page, "1人目の成果物を残す");
  await expect(
    page.getByText("※実AIの成果をこのPCに残しました。「成果物一覧」から見返せます。"),
  ).toBeVisible();
  await pressGreen(page, "成果物一覧");
  await expect(page.locator(".deliverable-detail")).toContainText(`タイトル: ${EDITOR.title}`);
  await expect(page.locator(".deliverable-detail .practice-draft")).toHaveText(EDITOR.article);
  await expectAccessible(page);

  // The rest of the road in practice mode, up to the last rung.
  await home(page);
  await pressGreen(page, "オフィスを見る");
  await pressGreen(page, "オフィス確認完了");
  // Preparing the article workflow hired its own editor, so a second employee is already there.
  await expect(rungOf(page)).toHaveAttribute("data-rung", "9");
  await pressGreen(page, "2人目に仕事を頼む");
  await page.getByRole("radio", { name: "練習（無料）" }).check();
  await pressGreen(page, "頼む");
  await pressGreen(page, "2人目の成果を許可する");
  await pressGreen(page, "許可する");
  await pressGreen(page, "2人目の成果物を残す");
  await expect(page.getByRole("heading", { name: "2人目の成果物を残す" })).toBeVisible();
  await pressGreen(page, "2人目の成果物を残す");
  await home(page);
  await expect(rungOf(page)).toHaveAttribute("data-rung", "13");
  await expect(rungOf(page)).toContainText("一通りの準備が終わりました。");
  await rungOf(page).evaluate((element) =>
    Promise.all(element.getAnimations({ subtree: true }).map((animation) => animation.finished)),
  );
  await expectAccessible(page);
  await captureRung(page, 13);
  expect(ai.fake.calls).toHaveLength(2);
});

test("refusing the cost confirmation stores nothing and calls no AI", async ({ page, ai }) => {
  await page.goto(ai.app.url);
  await foundAndHire(page, "朝活の続け方");
  await pressGreen(page, "1人目に仕事を頼む");
  page.once("dialog", (dialog) => void dialog.dismiss());
  await pressGreen(page, "頼む");
  await expect(page.getByRole("textbox", { name: "依頼内容" })).toBeVisible();
  await expect(page.locator(".error")).toHaveCount(0);
  expect(await sql(ai.app, "sql_select", "SELECT job_id FROM guided_jobs")).toEqual([]);
  expect(ai.fake.calls).toHaveLength(0);
  await home(page);
  await expect(rungOf(page)).toHaveAttribute("data-rung", "4");
});
