import { describe, expect, it } from "vitest";
import type { Agent } from "../agents";
import type { BusinessDesignPatch, Certainty, CertaintyEntry, MediumKey } from "../design";
import { fullHandoff, handoffOf } from "../../test-support/handoff-fixture";
import { RuleBasedRecommendationProvider, type HrRecommendationDraft } from ".";

const T = "2025-03-01T09:00:00.000Z";
const provider = new RuleBasedRecommendationProvider();

const mark = (section: string, fieldKey: string, certainty: Certainty) =>
  ({ section, fieldKey, certainty }) as CertaintyEntry;
const use = (...media: MediumKey[]) =>
  media.map((mediumKey) => ({ mediumKey, usage: "use" as const }));
const funnel = [{ nodeId: "fn_1", orderIndex: 0, channelKey: "blog", label: "記事" }];
const themeMark = mark("theme", "theme", "confirmed");
/** A confirmed theme, so that the other rules show beside one fixed advisor. */
const confirmedTheme: BusinessDesignPatch = {
  theme: { theme: "副業ライティング" },
  certainties: [themeMark],
};

/** The parts of a draft each rule decides, so one table row shows one rule's outcome. */
const outline = (draft: HrRecommendationDraft) => ({
  roleKey: draft.roleKey,
  suggestedName: draft.suggestedName,
  priority: draft.priority,
  reason: draft.recommendationReason,
  evidence: draft.sourceEvidence.map(
    (e) => `${e.section}/${e.fieldKey}/${e.certainty}: ${e.summary}`,
  ),
  unresolved: draft.unresolvedDependencies,
});

describe("rule-based recommendations", () => {
  it.each<[string, BusinessDesignPatch, ReturnType<typeof outline>[]]>([
    [
      "an empty design asks only for a clarifier",
      {},
      [
        {
          roleKey: "intake_clarifier",
          suggestedName: "話を整理する人",
          priority: "high",
          reason: "発信テーマが未設定または unknown — 社員量産前に追加質問が必要",
          evidence: ["theme/theme/unknown: theme missing"],
          unresolved: ["Business Theme の確認"],
        },
      ],
    ],
    [
      "a theme marked unknown still asks for the clarifier",
      { theme: { theme: "料理" } },
      [
        expect.objectContaining({
          roleKey: "intake_clarifier",
          evidence: ["theme/theme/unknown: theme present but unknown"],
        }),
      ],
    ],
    [
      "a confirmed theme gives a strategy advisor",
      confirmedTheme,
      [
        {
          roleKey: "strategy_advisor",
          suggestedName: "事業の方向を考える担当",
          priority: "medium",
          reason: "発信テーマが confirmed のため戦略補助AIを推奨",
          evidence: ["theme/theme/confirmed: theme=副業ライティング"],
          unresolved: [],
        },
      ],
    ],
    [
      "a hypothetical theme lowers the advisor",
      { theme: { theme: "副業" }, certainties: [mark("theme", "theme", "hypothesis")] },
      [
        expect.objectContaining({
          roleKey: "strategy_advisor",
          priority: "low",
          reason: "仮説テーマに基づき戦略補助AIが有効",
          unresolved: ["テーマは仮説"],
        }),
      ],
    ],
    [
      "note confirmed gives a high writer",
      {
        ...confirmedTheme,
        media: use("note"),
        certainties: [mark("media", "note", "confirmed"), themeMark],
      },
      [
        {
          roleKey: "note_writer",
          suggestedName: "note向け文章担当",
          priority: "high",
          reason: "note媒体を使用する＝confirmed のため、執筆担当AIを推奨",
          evidence: ["media/note/confirmed: note usage=use"],
          unresolved: [],
        },
        expect.objectContaining({ roleKey: "strategy_advisor" }),
      ],
    ],
    [
      "note as a hypothesis gives a medium writer with an open dependency",
      {
        ...confirmedTheme,
        media: use("note"),
        certainties: [mark("media", "note", "hypothesis"), themeMark],
      },
      [
        expect.objectContaining({
          roleKey: "note_writer",
          priority: "medium",
          reason: "仮説として note 媒体利用が見込まれるため、執筆担当AIが有効",
          unresolved: ["note媒体の利用は仮説段階 — 本採用前に確認が必要"],
        }),
        expect.objectContaining({ roleKey: "strategy_advisor", priority: "medium" }),
      ],
    ],
    [
      "note of unknown certainty gives a low writer to be confirmed",
      { ...confirmedTheme, media: use("note") },
      [
        expect.objectContaining({ roleKey: "strategy_advisor" }),
        {
          roleKey: "note_writer",
          suggestedName: "note向け文章担当（要確認）",
          priority: "low",
          reason: "note を use としているが certainty が unknown — 事実として断定せず要確認",
          evidence: ["media/note/unknown: note marked use but certainty unknown"],
          unresolved: ["note媒体の利用方針が未確認"],
        },
      ],
    ],
    [
      "note not in use gives no writer",
      {
        ...confirmedTheme,
        media: [{ mediumKey: "note", usage: "skip" }],
        certainties: [mark("media", "note", "confirmed"), themeMark],
      },
      [expect.objectContaining({ roleKey: "strategy_advisor" })],
    ],
    [
      "x confirmed and threads hypothesis give one high operator with both as evidence",
      {
        ...confirmedTheme,
        media: use("threads", "x"),
        certainties: [
          mark("media", "x", "confirmed"),
          mark("media", "threads", "hypothesis"),
          themeMark,
        ],
      },
      [
        {
          roleKey: "sns_ops",
          suggestedName: "短い発信文の担当",
          priority: "high",
          reason: "SNS媒体（X/Threads/Instagram等）を使用する＝confirmed のため運用担当を推奨",
          evidence: [
            "media/x/confirmed: x usage=use",
            "media/threads/hypothesis: threads usage=use",
          ],
          unresolved: [],
        },
        expect.objectContaining({ roleKey: "strategy_advisor" }),
      ],
    ],
    [
      "social media only hypothetical gives a medium operator",
      {
        ...confirmedTheme,
        media: use("threads", "instagram"),
        certainties: [mark("media", "threads", "hypothesis"), themeMark],
      },
      [
        expect.objectContaining({
          roleKey: "sns_ops",
          priority: "medium",
          reason: "仮説としてSNS運用が有効",
          unresolved: ["SNS媒体利用は仮説 — 運用範囲の確認が必要"],
        }),
        expect.objectContaining({ roleKey: "strategy_advisor" }),
      ],
    ],
    [
      "social media of unknown certainty gives a low operator",
      { ...confirmedTheme, media: use("instagram") },
      [
        expect.objectContaining({ roleKey: "strategy_advisor" }),
        expect.objectContaining({
          roleKey: "sns_ops",
          priority: "low",
          reason: "SNS媒体が use だが未確認のため低優先で保留推薦",
          unresolved: ["SNS媒体が use だが certainty が unknown"],
        }),
      ],
    ],
    [
      "a confirmed main product gives a high product designer",
      {
        ...confirmedTheme,
        offer: { mainProduct: "講".repeat(90) },
        certainties: [mark("offer", "mainProduct", "confirmed"), themeMark],
      },
      [
        {
          roleKey: "product_designer",
          suggestedName: "商品の組み立て担当",
          priority: "high",
          reason: "本命商品が confirmed のため商品の組み立て担当を推奨",
          evidence: [`offer/mainProduct/confirmed: mainProduct=${"講".repeat(80)}`],
          unresolved: [],
        },
        expect.objectContaining({ roleKey: "strategy_advisor" }),
      ],
    ],
    [
      "a hypothetical main product gives a medium designer",
      {
        ...confirmedTheme,
        offer: { mainProduct: "講座" },
        certainties: [mark("offer", "mainProduct", "hypothesis"), themeMark],
      },
      [
        expect.objectContaining({
          roleKey: "product_designer",
          priority: "medium",
          unresolved: ["本命商品は仮説 — 検証が必要"],
        }),
        expect.objectContaining({ roleKey: "strategy_advisor" }),
      ],
    ],
    [
      "a main product of unknown certainty gives a designer to be confirmed",
      { ...confirmedTheme, offer: { mainProduct: "講座" } },
      [
        expect.objectContaining({ roleKey: "strategy_advisor" }),
        {
          roleKey: "product_designer",
          suggestedName: "商品の組み立て担当（要確認）",
          priority: "low",
          reason: "mainProduct に値があるが certainty=unknown — 事実補完せず要確認として推薦",
          evidence: ["offer/mainProduct/unknown: mainProduct present but unknown"],
          unresolved: ["本命商品の確認"],
        },
      ],
    ],
    [
      "confirmed acquisition methods give a medium planner",
      {
        ...confirmedTheme,
        acquisition: { methods: "SEO" },
        certainties: [mark("acquisition", "methods", "confirmed"), themeMark],
      },
      [
        {
          roleKey: "acquisition_planner",
          suggestedName: "集客の組み立て担当",
          priority: "medium",
          reason: "集客方法が confirmed のため集客の組み立て担当を推奨",
          evidence: ["acquisition/methods/confirmed: acquisition.methods set"],
          unresolved: [],
        },
        expect.objectContaining({ roleKey: "strategy_advisor", priority: "medium" }),
      ],
    ],
    [
      "hypothetical acquisition methods give a low planner",
      {
        ...confirmedTheme,
        acquisition: { methods: "SEO" },
        certainties: [mark("acquisition", "methods", "hypothesis"), themeMark],
      },
      [
        expect.objectContaining({ roleKey: "strategy_advisor" }),
        expect.objectContaining({
          roleKey: "acquisition_planner",
          priority: "low",
          unresolved: ["集客方法は仮説"],
        }),
      ],
    ],
    [
      "acquisition methods of unknown certainty give a planner to be confirmed",
      { ...confirmedTheme, acquisition: { methods: "SEO" } },
      [
        expect.objectContaining({ roleKey: "strategy_advisor" }),
        expect.objectContaining({
          roleKey: "acquisition_planner",
          suggestedName: "集客の組み立て担当（要確認）",
          evidence: ["acquisition/methods/unknown: methods present but unknown"],
          unresolved: ["集客方法が未確認"],
        }),
      ],
    ],
    [
      "a funnel of unknown structure gives a low funnel designer",
      { ...confirmedTheme, funnel },
      [
        expect.objectContaining({ roleKey: "strategy_advisor" }),
        {
          roleKey: "funnel_designer",
          suggestedName: "案内の流れを作る担当",
          priority: "low",
          reason: "ファネルノードはあるが structure certainty=unknown — 要確認",
          evidence: ["funnel/structure/unknown: nodes=1"],
          unresolved: ["ファネル構造の確認"],
        },
      ],
    ],
    [
      "a confirmed funnel gives a medium designer",
      {
        ...confirmedTheme,
        funnel,
        certainties: [mark("funnel", "structure", "confirmed"), themeMark],
      },
      [
        expect.objectContaining({ roleKey: "funnel_designer", priority: "medium", unresolved: [] }),
        expect.objectContaining({ roleKey: "strategy_advisor", priority: "medium" }),
      ],
    ],
  ])("%s", (_case, patch, expected) => {
    expect(provider.recommend(handoffOf(patch), []).map(outline)).toEqual(expected);
  });

  it("sorts high before medium before low, equal priorities in rule order", () => {
    const drafts = provider.recommend(fullHandoff(), []);
    expect(drafts.map((d) => [d.roleKey, d.priority])).toEqual([
      ["note_writer", "high"],
      ["strategy_advisor", "medium"],
      ["sns_ops", "low"],
      ["product_designer", "low"],
      ["acquisition_planner", "low"],
      ["funnel_designer", "low"],
    ]);
  });

  it("gives each draft its contract, skills and rules, and never a tool", () => {
    const [writer] = provider.recommend(fullHandoff(), []);
    expect(writer).toEqual({
      roleKey: "note_writer",
      suggestedName: "note向け文章担当",
      department: "content",
      role: "note記事の構成・執筆",
      recommendationReason: "note媒体を使用する＝confirmed のため、執筆担当AIを推奨",
      requiredBecause: "情報発信の中核コンテンツ作成",
      priority: "high",
      suggestedInputs: ["企画ブリーフ", "参考資料"],
      suggestedOutputs: ["記事草稿", "見出し案"],
      suggestedInputFields: [
        { key: "planning_brief", type: "string", required: true, description: "企画ブリーフ" },
        { key: "reference_material", type: "string", required: false, description: "参考資料" },
      ],
      suggestedOutputFields: [
        { key: "article_draft", type: "string", required: true, description: "記事草稿" },
        { key: "headline_candidates", type: "string", required: true, description: "見出し案" },
      ],
      suggestedSkills: ["outline", "drafting"],
      suggestedQualityRules: ["根拠のない実績や数値を作らない"],
      sourceEvidence: [
        { section: "media", fieldKey: "note", certainty: "confirmed", summary: "note usage=use" },
      ],
      unresolvedDependencies: [],
      hiringAdvice: "hire_new",
      existingAgentId: null,
    });
  });
});

describe("hiring advice against the current agents", () => {
  const agent = (
    agentId: string,
    roleKey: string,
    lifecycleStatus: Agent["lifecycleStatus"],
  ): Agent => ({
    agentId,
    companyId: "cmp_1",
    displayName: agentId,
    department: "content",
    roleKey,
    lifecycleStatus,
    activeVersionId: lifecycleStatus === "draft" ? null : `agv_${agentId}`,
    createdAt: T,
    updatedAt: T,
    schemaVersion: 1,
  });

  it("an active agent covers the role and lowers it; a paused one is a candidate to improve", () => {
    const drafts = provider.recommend(fullHandoff(), [
      agent("agt_draft_writer", "note_writer", "draft"),
      agent("agt_archived_writer", "note_writer", "archived"),
      agent("agt_writer", "note_writer", "active"),
      agent("agt_sns_paused", "sns_ops", "paused"),
      agent("agt_sns_active", "sns_ops", "active"),
      agent("agt_advisor", "strategy_advisor", "active"),
    ]);
    const byRole = Object.fromEntries(drafts.map((d) => [d.roleKey, d]));
    expect(byRole.note_writer).toMatchObject({
      hiringAdvice: "existing_covers",
      existingAgentId: "agt_writer",
      priority: "medium",
      recommendationReason:
        "note媒体を使用する＝confirmed のため、執筆担当AIを推奨 既存の同一 roleKey 社員 (agt_writer) が active のため、新規採用より既存対応を推奨。",
    });
    expect(byRole.strategy_advisor).toMatchObject({
      hiringAdvice: "existing_covers",
      priority: "low",
    });
    // The oldest agent in the role that works or rests decides, not the most capable one.
    expect(byRole.sns_ops).toMatchObject({
      hiringAdvice: "improve_existing",
      existingAgentId: "agt_sns_paused",
      priority: "low",
      recommendationReason:
        "SNS媒体が use だが未確認のため低優先で保留推薦 既存の同一 roleKey 社員 (agt_sns_paused) が paused のため、改善候補として扱う。",
    });
    expect(byRole.product_designer).toMatchObject({
      hiringAdvice: "hire_new",
      existingAgentId: null,
    });
    // The lowered advisor now sorts among the low drafts, in rule order.
    expect(drafts.map((d) => d.roleKey)).toEqual([
      "note_writer",
      "sns_ops",
      "product_designer",
      "acquisition_planner",
      "funnel_designer",
      "strategy_advisor",
    ]);
  });

  it("a paused agent keeps a high priority", () => {
    const [writer] = provider.recommend(fullHandoff(), [agent("agt_w", "note_writer", "paused")]);
    expect(writer).toMatchObject({
      roleKey: "note_writer",
      priority: "high",
      hiringAdvice: "improve_existing",
    });
  });
});
