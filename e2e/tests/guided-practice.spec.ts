// The beginner's road in practice mode, from an empty installation to the AI connection step:
// at every rung the home card names the step, its green button opens the page, the page's green
// button does the step, and the navigation's "ホーム" brings the next rung.
import { expect, type Page } from "@playwright/test";
import { expectAccessible } from "../a11y";
import { test } from "../serve-fixture";
import { captureRung, home, pressGreen } from "../guided-steps";

test.setTimeout(240_000);

async function rung(page: Page, number: number, text: string, green: string) {
  const card = page.locator(".now-card[data-rung]");
  await expect(card).toHaveAttribute("data-rung", String(number));
  await expect(card).toContainText(text);
  // The card rises in from transparent; judge its colours once it stands still.
  await card.evaluate((element) =>
    Promise.all(element.getAnimations({ subtree: true }).map((animation) => animation.finished)),
  );
  await expectAccessible(page);
  await captureRung(page, number);
  await pressGreen(page, green);
}

test("the practice road leads from no company to the AI connection step", async ({ page, app }) => {
  await page.goto(app.url);

  await rung(page, 1, "ゴール: 会社を1つ作る。", "会社をつくる");
  await expect(page.getByRole("textbox", { name: /^会社名/ })).toHaveValue("わたしの会社");
  await expect(page.getByRole("textbox", { name: /^あなたの呼び名/ })).toHaveValue("たろう");
  await expectAccessible(page);
  await pressGreen(page, "会社を作成");
  await expect(page.getByText("会社ができました。")).toBeVisible();
  await pressGreen(page, "ホームへ戻る（完了）");

  await rung(page, 2, "会社「わたしの会社」はできています。", "発信テーマを決める");
  await page.getByRole("textbox", { name: /^発信テーマ/ }).fill("忙しい人の副業の始め方");
  await expectAccessible(page);
  await pressGreen(page, "テーマを保存して完了");

  await rung(
    page,
    3,
    "会社「わたしの会社」／ テーマ「忙しい人の副業の始め方」",
    "最初のAI社員をつくる",
  );
  await expect(page.getByLabel("社員の呼び名")).toHaveValue("文章を書く人");
  await expectAccessible(page);
  await pressGreen(page, "採用する");

  await rung(page, 4, "社員「文章を書く人」", "1人目に仕事を頼む");
  await expect(page.getByRole("radio", { name: "練習（無料）" })).toBeChecked();
  await expect(page.getByRole("radio", { name: "実AI（課金の可能性あり）" })).toBeDisabled();
  await expect(page.getByLabel("依頼内容")).toHaveValue(
    "「忙しい人の副業の始め方」について、初心者向けの短い記事の下書きを書いてください。",
  );
  await expectAccessible(page);
  await pressGreen(page, "頼む");
  await expect(page.getByText("依頼できました。")).toBeVisible();
  await expect(page.locator(".practice-draft")).toContainText("## 本文案");
  await expectAccessible(page);
  await home(page);

  await rung(page, 5, "依頼済み（練習の下書きあり）", "1人目の下書きを許可");
  await expect(
    page.getByRole("heading", { name: "【練習】忙しい人の副業の始め方のはじめの一歩" }),
  ).toBeVisible();
  await expectAccessible(page);
  await pressGreen(page, "許可する");
  await expect(page.getByText("許可できました。")).toBeVisible();
  await expectAccessible(page);
  await home(page);

  await rung(page, 6, "会社「わたしの会社」／ 許可済み", "1人目の成果物を残す");
  await expect(page.getByRole("heading", { name: "1人目の成果物を残す" })).toBeVisible();
  await pressGreen(page, "1人目の成果物を残す");
  await expect(page.getByText("成果物として保存できました。")).toBeVisible();
  await expectAccessible(page);
  await home(page);

  await rung(page, 7, "会社「わたしの会社」／ 成果物あり", "オフィスを見る");
  await pressGreen(page, "オフィス確認完了");

  await rung(
    page,
    8,
    "ここまで完了です。次は別役割の社員を1人追加できます。",
    "もう1人 AI社員を追加",
  );
  await expect(page.getByRole("button", { name: "文章を整える人" })).toHaveAttribute(
    "aria-pressed",
    "true",
  );
  await expectAccessible(page);
  await pressGreen(page, "採用する");
  await pressGreen(page, "オフィス確認完了");

  await rung(page, 9, "2人目の採用まで終わりました。", "2人目に仕事を頼む");
  await expect(page.getByText("担当: 文章を整える人")).toBeVisible();
  await expectAccessible(page);
  await pressGreen(page, "頼む");
  await home(page);

  await rung(page, 10, "2人目の成果を確認して許可する。", "2人目の成果を許可する");
  await expect(
    page.getByRole("heading", { name: "【練習】忙しい人の副業の始め方の編集メモ" }),
  ).toBeVisible();
  await pressGreen(page, "許可する");
  await home(page);

  await rung(page, 11, "2人目の成果物を残す。", "2人目の成果物を残す");
  await expect(page.getByRole("heading", { name: "2人目の成果物を残す" })).toBeVisible();
  await pressGreen(page, "2人目の成果物を残す");
  await pressGreen(page, "成果物一覧");
  await expect(page.locator(".deliverables-list button")).toHaveCount(2);
  await expectAccessible(page);
  await home(page);

  await rung(page, 12, "練習の流れはここまで終わりました。", "AIをつなぐ");
});
