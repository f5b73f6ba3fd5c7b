// The guided road with real AI when something goes wrong on the way: the editor failing, the
// page reloaded, the host or the browser killed, a second tab, a slow reply. Every journey ends
// with the paid text where the owner expects it, reached by the guided pages' own buttons.
import { expect, type Page } from "@playwright/test";
import { articleAiTest, connectProvider, type AiWorld } from "../ai-fixture";
import { expectAccessible } from "../a11y";
import { foundAndHire, home, pressGreen } from "../guided-steps";
import { seedCompany, sql, startServe, test as plainTest } from "../serve-fixture";
import {
  answers,
  type FakeAnswer,
  type FakeCall,
  type FakeOpenAi,
} from "../../web/test-support/fake-openai";

const WRITER = { draft: "書き手の下書きです。", headline: "書き手の見出し" };
const EDITOR = { article: "編集者が仕上げた記事です。", title: "仕上げた題" };
const STOPPED_AFTER_APPROVAL =
  "許可は済んでいますが、完成稿を書く途中で止まりました。「続きを実行」で続きから進めます。";
const STOPPED_BEFORE_APPROVAL =
  "下書きを書く途中で止まりました。「続きを実行」で続きから進めます。";

const test = articleAiTest({ writer: WRITER, editor: EDITOR }, connectProvider);
test.setTimeout(180_000);

const isEditorCall = (call: FakeCall) =>
  call.body.messages?.some((message) => message.content.includes('"inputDraft"')) ?? false;

/** The writer and the editor answer as given. */
function answering(fake: FakeOpenAi, writer: FakeAnswer, editor: FakeAnswer) {
  fake.setDefault((call) => (isEditorCall(call) ? editor : writer));
}
const writes = (fake: FakeOpenAi) => answering(fake, answers.reply(WRITER), answers.reply(EDITOR));

/** A provider request that is never answered, until the test is over. */
const unanswered = () => answers.hang();

const rungOf = (page: Page) => page.locator(".now-card[data-rung]");

/** Every cost question is accepted. */
function acceptQuestions(page: Page) {
  page.on("dialog", (dialog) => void dialog.accept());
}

async function askFirstEmployee(page: Page) {
  await foundAndHire(page, "朝活の続け方");
  await pressGreen(page, "1人目に仕事を頼む");
  await pressGreen(page, "頼む");
}

/** From home, to the first slot's approve page as the ladder leads there. */
async function openFirstApproval(page: Page) {
  await home(page);
  await expect(rungOf(page)).toHaveAttribute("data-rung", "5");
  await pressGreen(page, "1人目の下書きを許可");
}

/** Goes on from a stopped run and keeps the editor's article; checks it in the list. */
async function continueAndKeep(page: Page) {
  await pressGreen(page, "続きを実行");
  await expectArticleApproved(page);
  await keepAndList(page);
}

async function expectArticleApproved(page: Page) {
  await expect(page.getByText("許可できました。")).toBeVisible();
  await expect(page.locator(".practice-draft")).toHaveText(EDITOR.article);
}

async function keepAndList(page: Page) {
  await pressGreen(page, "1人目の成果物を残す");
  await expect(page.getByRole("heading", { name: "1人目の成果物を残す" })).toBeVisible();
  await pressGreen(page, "1人目の成果物を残す");
  await pressGreen(page, "成果物一覧");
  await expect(page.locator(".deliverable-detail")).toContainText(`タイトル: ${EDITOR.title}`);
  await expect(page.locator(".deliverable-detail .practice-draft")).toHaveText(EDITOR.article);
  await home(page);
  await expect(rungOf(page)).toHaveAttribute("data-rung", "7");
}

/**
 * Requests a draft and approves it while the editor is never answered; gives back once the
 * editor's request reached the provider.
 */
async function approveWhileEditorWrites(page: Page, ai: AiWorld) {
  acceptQuestions(page);
  answering(ai.fake, answers.reply(WRITER), unanswered());
  await page.goto(ai.app.url);
  await askFirstEmployee(page);
  await expect(page.getByText("依頼できました。")).toBeVisible();
  await openFirstApproval(page);
  await pressGreen(page, "許可する");
  await expect.poll(() => ai.fake.calls.filter(isEditorCall).length).toBe(1);
}

/** With the editor answering again, goes on from the approve page and keeps the article. */
async function goOnAfterStoppedEditor(page: Page, fake: FakeOpenAi) {
  writes(fake);
  await openFirstApproval(page);
  await expect(page.getByText(STOPPED_AFTER_APPROVAL)).toBeVisible();
  await continueAndKeep(page);
}

test("an editor that fails after the approval is gone on with from the approve page", async ({
  page,
  ai,
}) => {
  acceptQuestions(page);
  answering(ai.fake, answers.reply(WRITER), answers.malformedJson());
  await page.goto(ai.app.url);
  await askFirstEmployee(page);
  await expect(page.getByText("依頼できました。")).toBeVisible();
  await openFirstApproval(page);
  await pressGreen(page, "許可する");
  await expect(page.getByText(STOPPED_AFTER_APPROVAL)).toBeVisible();
  await expectAccessible(page);

  // Coming back never offers the decided approval again.
  await openFirstApproval(page);
  await expect(page.getByRole("button", { name: "許可する" })).toHaveCount(0);
  await goOnAfterStoppedEditor(page, ai.fake);
});

test("a page reloaded while the editor writes goes on after the reload", async ({ page, ai }) => {
  await approveWhileEditorWrites(page, ai);
  await page.reload();
  await goOnAfterStoppedEditor(page, ai.fake);
});

test("a host killed while the editor writes leaves the run to go on after a restart", async ({
  page,
  ai,
}) => {
  await approveWhileEditorWrites(page, ai);
  await ai.app.kill();

  // The same installation starts again; its keyring is a new one, so the key is stored again.
  const again = await startServe({
    openaiBaseUrl: ai.fake.baseUrl,
    ownSecretService: true,
    configHome: ai.app.configHome,
  });
  try {
    await connectProvider(again);
    await page.goto(again.url);
    await goOnAfterStoppedEditor(page, ai.fake);
  } finally {
    await again.stop();
  }
});

test("a page reloaded while the request is out leaves a job the home card goes on with", async ({
  page,
  ai,
}) => {
  acceptQuestions(page);
  answering(ai.fake, unanswered(), answers.reply(EDITOR));
  await page.goto(ai.app.url);
  await askFirstEmployee(page);
  await expect(page.getByRole("button", { name: "依頼中…" })).toBeVisible();
  await expect.poll(() => ai.fake.calls.length).toBe(1);
  await page.reload();

  writes(ai.fake);
  await openFirstApproval(page);
  await expect(page.getByText(STOPPED_BEFORE_APPROVAL)).toBeVisible();
  await pressGreen(page, "続きを実行");
  await expect(page.locator(".practice-draft")).toHaveText(WRITER.draft);
  await pressGreen(page, "許可する");
  await expectArticleApproved(page);
  await keepAndList(page);
});

test("a browser killed right after the request leaves the job to approve in a new one", async ({
  page,
  browser,
  ai,
}) => {
  acceptQuestions(page);
  await page.goto(ai.app.url);
  await askFirstEmployee(page);
  await expect(page.getByText("依頼できました。")).toBeVisible();
  await page.context().close();

  const context = await browser.newContext();
  try {
    const fresh = await context.newPage();
    acceptQuestions(fresh);
    await fresh.goto(ai.app.url);
    await openFirstApproval(fresh);
    await expect(fresh.locator(".practice-draft")).toHaveText(WRITER.draft);
    await pressGreen(fresh, "許可する");
    await expectArticleApproved(fresh);
    await keepAndList(fresh);
    expect(ai.fake.calls).toHaveLength(2);
  } finally {
    await context.close();
  }
});

test("a second tab says the app is open elsewhere and leaves the first tab's run running", async ({
  page,
  ai,
}) => {
  acceptQuestions(page);
  let answer = () => {};
  const writerReady = new Promise<void>((done) => (answer = done));
  answering(ai.fake, answers.heldUntil(writerReady, answers.reply(WRITER)), unanswered());
  await page.goto(ai.app.url);
  await askFirstEmployee(page);
  await expect.poll(() => ai.fake.calls.length).toBe(1);

  const second = await page.context().newPage();
  await second.goto(ai.app.url);
  await expect(second.getByRole("alert")).toHaveText(
    "Wrenmoor は別のタブですでに開いています。そちらのタブを使ってください。こちらで使うときは、別のタブを閉じると自動でこちらに切り替わります。",
  );
  await expect(second.locator(".now-card[data-rung]")).toHaveCount(0);
  answer();
  await expect(page.getByText("依頼できました。")).toBeVisible();
  await expect(page.getByText("いまの進み: 許可待ち")).toBeVisible();
  await expect(page.locator(".practice-draft")).toHaveText(WRITER.draft);

  // Once the first tab is closed, the second one takes over.
  await page.close();
  await expect(rungOf(second)).toHaveAttribute("data-rung", "5");
});

test("a writer that takes 40 s under a 60 s time limit is waited for", async ({ page, ai }) => {
  acceptQuestions(page);
  await sql(ai.app, "sql_execute", "UPDATE provider_settings SET timeout_ms = 60000");
  answering(ai.fake, answers.after(40_000, answers.reply(WRITER)), answers.reply(EDITOR));
  await page.goto(ai.app.url);
  await askFirstEmployee(page);
  await expect(page.getByText("依頼できました。")).toBeVisible({ timeout: 90_000 });
  await expect(page.locator(".practice-draft")).toHaveText(WRITER.draft);
  expect(ai.fake.calls).toHaveLength(1);
});

plainTest(
  "the page's old records are taken over once, a broken one among them kept out",
  async ({ page, app }) => {
    await seedCompany(app);
    const company = "cmp_e2e";
    const kept = (id: string, title: string, savedAt: string) => ({
      deliverableId: id,
      companyId: company,
      jobId: `bjob_${id}`,
      title,
      body: `${title}の本文`,
      agentName: "文章を書く人",
      theme: "朝活",
      practice: false,
      savedAt,
    });
    const stored: Record<string, string> = {
      [`wrenmoor.beginner.job.v1.${company}`]: "{broken",
      [`wrenmoor.beginner.deliverables.v1.${company}`]: JSON.stringify([
        kept("bdel_new", "新しい記事", "2026-02-02T00:00:00.000Z"),
        { deliverableId: 7, title: "壊れた記録" },
        { ...kept("bdel_foreign", "よその記事", "2026-02-01T00:00:00.000Z"), companyId: "cmp_x" },
        kept("bdel_old", "古い記事", "2026-01-01T00:00:00.000Z"),
      ]),
    };
    await page.addInitScript((items) => {
      for (const [key, value] of Object.entries(items)) localStorage.setItem(key, value);
    }, stored);
    await page.goto(app.url);
    await page
      .getByRole("navigation", { name: "main" })
      .getByRole("button", { name: "成果物一覧" })
      .click();
    const list = page.getByRole("list", { name: "成果物" });
    await expect(list.getByRole("button")).toHaveText([/新しい記事/, /古い記事/]);
    expect(
      await sql(app, "sql_select", "SELECT title FROM guided_deliverables ORDER BY saved_at"),
    ).toEqual([{ title: "古い記事" }, { title: "新しい記事" }]);

    // Taken over once: the old keys, still in place, are read no more.
    await sql(
      app,
      "sql_execute",
      "DELETE FROM guided_deliverables WHERE deliverable_id = 'bdel_old'",
    );
    await page.reload();
    await page
      .getByRole("navigation", { name: "main" })
      .getByRole("button", { name: "成果物一覧" })
      .click();
    await expect(list.getByRole("button")).toHaveText([/新しい記事/]);
  },
);
