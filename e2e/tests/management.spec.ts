// The advanced road of an owner who wants to see and change things: the business design in
// full, the HR diagnosis, hiring and activating a recommended employee, and a workflow built
// around that employee in the graph editor and activated. Each view passes the accessibility
// check; the wizard, the agent detail and the workflow diagram are saved in both main looks.
import type { Locator, Page, TestInfo } from "@playwright/test";
import { expectAccessible } from "../a11y";
import { expect, seedCompany, test } from "../serve-fixture";

async function openAdvanced(page: Page, item: string) {
  await page
    .locator("details.advanced-nav")
    .evaluate((menu) => ((menu as HTMLDetailsElement).open = true));
  await page.getByRole("button", { name: new RegExp(item) }).click();
}

async function shoot(target: Locator, name: string, testInfo: TestInfo) {
  const page = target.page();
  for (const theme of ["softworld", "parchment"]) {
    await page.evaluate((id) => document.documentElement.setAttribute("data-ui-theme", id), theme);
    await target.screenshot({ path: testInfo.outputPath(`${name}-${theme}.png`) });
  }
  await page.evaluate(() => document.documentElement.setAttribute("data-ui-theme", "softworld"));
}

const FIELD_STEPS: Record<number, Record<string, string>> = {
  0: {
    現在の経験: "営業を十年",
    得意分野: "文章と聞き取り",
    "実績（分かる範囲で。推測しない）": "社内報の編集",
    使える時間: "週10時間",
    持っている媒体: "note",
    持っている商品: "なし",
    現在の収益状況: "まだ無い",
  },
  1: {
    発信テーマ: "副業ライティング",
    市場: "会社員",
    ジャンル: "教育",
    "経験・強みとの関連": "営業経験",
  },
  2: {
    想定読者: "30代の会社員",
    年齢層: "30-39",
    状況: "残業が多い",
    悩み: "時間が無い",
    欲求: "月5万円",
    読者の現在地: "未経験",
    理想状態: "毎月納品",
  },
  3: {
    誰に: "忙しい会社員に",
    何を: "書き方講座を",
    どのような方法で: "動画で",
    どんな状態へ導くか: "初受注へ",
    差別化要素: "営業目線",
    ポジショニング: "実務寄り",
  },
  4: {
    無料コンテンツ: "ブログ記事",
    フロント商品: "PDF",
    メイン商品: "講座",
    バックエンド候補: "個別相談",
    商品形式: "動画",
    価格候補: "980円 / 29800円",
  },
  6: {
    集客方法: "SEOとX",
    SEO: "長文記事",
    SNS: "毎日投稿",
    コンテンツ発信: "事例",
    無料オファー: "チェックリスト",
    その他: "紹介",
  },
};

async function fillWizard(page: Page, testInfo: TestInfo) {
  const wizard = page.locator("section.wizard");
  const progress = wizard.locator(".progress");
  for (let step = 0; step < 9; step++) {
    await expect(progress).toContainText(`進捗 ${step + 1}/10`);
    const fields = FIELD_STEPS[step];
    if (fields) {
      for (const [label, value] of Object.entries(fields)) {
        await wizard.getByLabel(label, { exact: true }).fill(value);
      }
    } else if (step === 5) {
      await wizard.getByRole("group", { name: "note" }).getByLabel("使用する").check();
      await wizard.getByRole("group", { name: "X", exact: true }).getByLabel("使用する").check();
    } else if (step === 7) {
      await wizard.getByRole("button", { name: "ステップ追加" }).click();
      await wizard.getByLabel("導線 1 の表示名").fill("X投稿");
      await wizard.getByRole("button", { name: "ステップ追加" }).click();
      await wizard.getByLabel("導線 2 のchannel key").fill("blog");
      await wizard.getByLabel("導線 2 の表示名").fill("記事");
    } else if (step === 8) {
      await wizard.getByRole("button", { name: "ロードマップ手順を追加" }).click();
      await wizard.getByLabel("ロードマップ 1 のタイトル").fill("記事を10本書く");
    }
    await wizard
      .getByLabel("このステップで未解決の質問（任意）")
      .fill(step === 4 ? "価格は妥当か" : "");
    if (step === 0) {
      await expectAccessible(page);
      await shoot(wizard, "wizard", testInfo);
    }
    await wizard.getByRole("button", { name: "次へ" }).click();
  }
  await expect(progress).toHaveText("進捗 10/10（100%）— 確認");
  await wizard.getByRole("button", { name: "完了" }).click();
}

test("design in full, HR diagnosis, a recommended hire, and a workflow built around it", async ({
  page,
  app,
}, testInfo) => {
  test.setTimeout(300_000);
  await seedCompany(app);
  await page.setViewportSize({ width: 1100, height: 900 });
  await page.goto(app.url);
  // The menu's company-only items lead to the company page until the first refresh has read
  // the company, so wait for the home screen to show it.
  await expect(page.getByText("青葉商店").first()).toBeVisible();

  await openAdvanced(page, "事業の考えかた（詳細）");
  await fillWizard(page, testInfo);
  const summary = page.locator("section.bd-summary");
  await expect(summary.getByRole("heading", { name: "事業の考えかた（まとめ）" })).toBeVisible();
  await expect(summary).toContainText("status: 完了 / step: 10");
  await expect(summary).toContainText("価格は妥当か");
  await expectAccessible(page);

  await openAdvanced(page, "必要なAI社員を考える");
  const hr = page.locator("section.hr-page");
  await expect(hr).toContainText("副業ライティング");
  await hr.getByRole("button", { name: "必要な社員の候補を出す" }).click();
  await expect(hr.locator(".ok-msg")).toContainText("件出ました。");
  await expectAccessible(page);
  const hire = hr
    .locator("li.card")
    .filter({ has: page.getByRole("button", { name: "採用候補にする", disabled: false }) })
    .first();
  const name = (await hire.locator("strong").textContent())!;
  await hire.getByRole("button", { name: "採用候補にする" }).click();

  const agent = page.locator("section.agent-detail");
  await expect(agent.getByRole("heading", { level: 2 })).toHaveText(name);
  await agent.getByRole("button", { name: "正式採用する" }).click();
  await expect(agent.locator(".ok-msg")).toHaveText("正式に採用しました");
  await expect(agent).toContainText("読み取り専用の定義");
  await expectAccessible(page);
  await shoot(agent, "agent-detail", testInfo);

  await openAdvanced(page, "仕事の手順");
  const list = page.locator("section.workflows-page");
  await list.getByRole("button", { name: "手順を新しく作る" }).click();
  await list.getByLabel("名前").fill("記事の流れ");
  await list.getByRole("button", { name: "下書きを作成" }).click();

  const detail = page.locator("section.workflow-detail");
  const form = detail.getByRole("form", { name: "下書きの編集（v1.0.0）" });
  await expect(form.getByLabel("勤務中のAI社員")).toContainText(name);
  await form.getByRole("button", { name: "Agent ノード追加" }).click();
  const agentNode = (await detail.locator(".ok-msg").textContent())!.split(" ")[2]!;
  await detail.getByRole("button", { name: "エッジ edge_start_end を削除" }).click();
  for (const [from, to] of [
    ["node_start", agentNode],
    [agentNode, "node_end"],
  ]) {
    await form.getByLabel("From").selectOption(from!);
    await form.getByLabel("To").selectOption(to!);
    await form.getByRole("button", { name: "エッジ追加" }).click();
  }

  // Every key the employee takes comes from the workflow's input, every key it gives goes out.
  const edges = detail.locator(".edge-item");
  await expect(edges).toHaveCount(2);
  const keysOf = (edge: Locator, side: "from" | "to") =>
    edge
      .locator(`datalist[id^="keys-${side}-"] option`)
      .evaluateAll((options) => options.map((option) => (option as HTMLOptionElement).value));
  const inputKeys = await keysOf(edges.nth(0), "to");
  const outputKeys = await keysOf(edges.nth(1), "from");
  expect(inputKeys.length).toBeGreaterThan(0);
  for (const [side, keys, edge] of [
    ["手順の入力項目", inputKeys, edges.nth(0)],
    ["手順の出力項目", outputKeys, edges.nth(1)],
  ] as const) {
    const contract = form.getByRole("group", { name: side });
    for (const key of keys) {
      await contract.getByRole("button", { name: "フィールド追加" }).click();
      await contract.getByPlaceholder("snake_case").last().fill(key);
      const inputs = edge.locator(".mapping-row").last().locator("input");
      await inputs.nth(0).fill(key);
      await inputs.nth(1).fill(key);
      await edge.getByRole("button", { name: "マッピング追加" }).click();
    }
  }
  await form.getByRole("button", { name: "保存" }).click();
  await expect(detail.locator(".ok-msg")).toHaveText("下書きを保存しました");
  await detail.getByRole("button", { name: "検証" }).click();
  await expect(detail.locator(".ok-msg")).toHaveText("検証 OK");
  await expect(detail).toContainText("Overall: READY");
  await expectAccessible(page);
  await shoot(detail.locator(".workflow-diagram"), "workflow-diagram", testInfo);
  await detail.getByRole("button", { name: "有効にする" }).click();
  await expect(detail.locator(".ok-msg")).toHaveText("仕事の手順を有効にしました");
  await expect(detail.getByRole("button", { name: "v1.0.0 · 有効 ★" })).toBeVisible();

  await detail.getByRole("button", { name: "一覧へ戻る" }).click();
  await expect(list.locator("li.card")).toContainText("v1.0.0");
  await expect(list.locator("li.card")).toContainText("依存: 準備OK");
  await expectAccessible(page);
});
