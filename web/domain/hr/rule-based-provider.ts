// Recommends whom to hire from the business design. What the design does not confirm stays
// apart from facts: an unknown mark gives a low-priority "要確認" draft with an open
// dependency, a hypothesis lowers the priority. The texts are shown to the owner as they are.
import type { Agent, ContractField } from "../agents";
import type { BusinessDesignHandoff, Certainty, MediumKey } from "../design";
import type { HrRecommendationDraft, Priority, RecommendationProvider, SourceEvidence } from "./hr";

type RuleDraft = Omit<HrRecommendationDraft, "hiringAdvice" | "existingAgentId">;

const field = (key: string, description: string, required = true): ContractField => ({
  key,
  type: "string",
  required,
  description,
});

const evidence = (
  section: string,
  fieldKey: string,
  certainty: Certainty,
  summary: string,
): SourceEvidence => ({ section, fieldKey, certainty, summary });

/** The mark of a field; a missing section or key counts as unknown. */
function certaintyOf(handoff: BusinessDesignHandoff, section: string, key: string): Certainty {
  const marks: unknown = (handoff.factsHypothesesUnknown as Record<string, unknown>)[section];
  if (typeof marks !== "object" || marks === null) return "unknown";
  return ((marks as Record<string, Certainty | undefined>)[key] ?? "unknown") as Certainty;
}

function usageOf(handoff: BusinessDesignHandoff, medium: MediumKey): string {
  return handoff.media.find((choice) => choice.mediumKey === medium)?.usage ?? "undecided";
}

function valueOf(text: string | null | undefined): string | null {
  return typeof text === "string" && text.trim() !== "" ? text : null;
}

/** One priority for a confirmed mark, another for anything less. */
const byCertainty = (c: Certainty, confirmed: Priority, otherwise: Priority): Priority =>
  c === "confirmed" ? confirmed : otherwise;

function noteWriter(handoff: BusinessDesignHandoff): RuleDraft | null {
  if (usageOf(handoff, "note") !== "use") return null;
  const c = certaintyOf(handoff, "media", "note");
  const common = {
    roleKey: "note_writer",
    department: "content",
    role: "note記事の構成・執筆",
  } as const;
  if (c === "unknown") {
    return {
      ...common,
      suggestedName: "note向け文章担当（要確認）",
      priority: "low",
      recommendationReason:
        "note を use としているが certainty が unknown — 事実として断定せず要確認",
      requiredBecause: "媒体方針の確認後に必要になる可能性",
      suggestedInputs: ["企画ブリーフ"],
      suggestedOutputs: ["記事草稿"],
      suggestedInputFields: [field("planning_brief", "企画ブリーフ")],
      suggestedOutputFields: [field("article_draft", "記事草稿")],
      suggestedSkills: ["drafting"],
      suggestedQualityRules: ["未確認事項を事実として書かない"],
      sourceEvidence: [
        evidence("media", "note", "unknown", "note marked use but certainty unknown"),
      ],
      unresolvedDependencies: ["note媒体の利用方針が未確認"],
    };
  }
  return {
    ...common,
    suggestedName: "note向け文章担当",
    priority: byCertainty(c, "high", "medium"),
    recommendationReason:
      c === "confirmed"
        ? "note媒体を使用する＝confirmed のため、執筆担当AIを推奨"
        : "仮説として note 媒体利用が見込まれるため、執筆担当AIが有効",
    requiredBecause: "情報発信の中核コンテンツ作成",
    suggestedInputs: ["企画ブリーフ", "参考資料"],
    suggestedOutputs: ["記事草稿", "見出し案"],
    suggestedInputFields: [
      field("planning_brief", "企画ブリーフ"),
      field("reference_material", "参考資料", false),
    ],
    suggestedOutputFields: [
      field("article_draft", "記事草稿"),
      field("headline_candidates", "見出し案"),
    ],
    suggestedSkills: ["outline", "drafting"],
    suggestedQualityRules: ["根拠のない実績や数値を作らない"],
    sourceEvidence: [evidence("media", "note", c, "note usage=use")],
    unresolvedDependencies:
      c === "hypothesis" ? ["note媒体の利用は仮説段階 — 本採用前に確認が必要"] : [],
  };
}

function snsOperator(handoff: BusinessDesignHandoff): RuleDraft | null {
  const used = (["x", "threads", "instagram"] as const)
    .filter((medium) => usageOf(handoff, medium) === "use")
    .map((medium) => ({ medium, c: certaintyOf(handoff, "media", medium) }));
  if (used.length === 0) return null;
  const any = (c: Certainty) => used.some((entry) => entry.c === c);
  const priority: Priority = any("confirmed") ? "high" : any("hypothesis") ? "medium" : "low";
  const reasons: Record<Priority, string> = {
    high: "SNS媒体（X/Threads/Instagram等）を使用する＝confirmed のため運用担当を推奨",
    medium: "仮説としてSNS運用が有効",
    low: "SNS媒体が use だが未確認のため低優先で保留推薦",
  };
  const dependencies: Record<Priority, string[]> = {
    high: [],
    medium: ["SNS媒体利用は仮説 — 運用範囲の確認が必要"],
    low: ["SNS媒体が use だが certainty が unknown"],
  };
  return {
    roleKey: "sns_ops",
    suggestedName: "短い発信文の担当",
    department: "marketing",
    role: "SNS投稿案・運用補助",
    priority,
    recommendationReason: reasons[priority],
    requiredBecause: "継続的な接点形成",
    suggestedInputs: ["投稿テーマ", "ブランドトーン"],
    suggestedOutputs: ["投稿草稿", "カレンダー案"],
    suggestedInputFields: [
      field("post_theme", "投稿テーマ"),
      field("brand_tone", "ブランドトーン"),
    ],
    suggestedOutputFields: [
      field("post_draft", "投稿草稿"),
      field("calendar_plan", "カレンダー案"),
    ],
    suggestedSkills: ["copywriting", "scheduling"],
    suggestedQualityRules: ["自動投稿・課金・削除権限を要求しない"],
    sourceEvidence: used.map(({ medium, c }) =>
      evidence("media", medium, c, `${medium} usage=use`),
    ),
    unresolvedDependencies: dependencies[priority],
  };
}

function productDesigner(handoff: BusinessDesignHandoff): RuleDraft | null {
  const product = valueOf(handoff.offer.mainProduct);
  if (product === null) return null;
  const c = certaintyOf(handoff, "offer", "mainProduct");
  const common = {
    roleKey: "product_designer",
    department: "product",
    role: "商品設計・オファー整理",
  } as const;
  if (c === "unknown") {
    return {
      ...common,
      suggestedName: "商品の組み立て担当（要確認）",
      priority: "low",
      recommendationReason:
        "mainProduct に値があるが certainty=unknown — 事実補完せず要確認として推薦",
      requiredBecause: "オファー明確化",
      suggestedInputs: ["既存オファーメモ"],
      suggestedOutputs: ["商品定義ドラフト"],
      suggestedInputFields: [field("offer_memo", "既存オファーメモ")],
      suggestedOutputFields: [field("product_definition_draft", "商品定義ドラフト")],
      suggestedSkills: ["product_framing"],
      suggestedQualityRules: ["価格や実績を捏造しない"],
      sourceEvidence: [
        evidence("offer", "mainProduct", "unknown", "mainProduct present but unknown"),
      ],
      unresolvedDependencies: ["本命商品の確認"],
    };
  }
  return {
    ...common,
    suggestedName: "商品の組み立て担当",
    priority: byCertainty(c, "high", "medium"),
    recommendationReason:
      c === "confirmed"
        ? "本命商品が confirmed のため商品の組み立て担当を推奨"
        : "仮説として本命商品があり商品の組み立て担当が有効",
    requiredBecause: "マネタイズ設計の具体化",
    suggestedInputs: ["ターゲット要約", "既存オファー"],
    suggestedOutputs: ["商品定義", "価格仮説（要人間承認）"],
    suggestedInputFields: [
      field("target_summary", "ターゲット要約"),
      field("existing_offer", "既存オファー"),
    ],
    suggestedOutputFields: [
      field("product_definition", "商品定義"),
      field("price_hypothesis", "価格仮説（要人間承認）", false),
    ],
    suggestedSkills: ["offer_design"],
    suggestedQualityRules: ["未確認の価格・実績を確定表現しない"],
    sourceEvidence: [evidence("offer", "mainProduct", c, `mainProduct=${product.slice(0, 80)}`)],
    unresolvedDependencies: c === "hypothesis" ? ["本命商品は仮説 — 検証が必要"] : [],
  };
}

function acquisitionPlanner(handoff: BusinessDesignHandoff): RuleDraft | null {
  if (valueOf(handoff.acquisition.methods) === null) return null;
  const c = certaintyOf(handoff, "acquisition", "methods");
  const common = {
    roleKey: "acquisition_planner",
    department: "marketing",
    role: "集客チャネル設計",
  } as const;
  if (c === "unknown") {
    return {
      ...common,
      suggestedName: "集客の組み立て担当（要確認）",
      priority: "low",
      recommendationReason: "集客方法の記載はあるが unknown — 追加確認が必要",
      requiredBecause: "集客方針の確定後",
      suggestedInputs: ["現状の集客メモ"],
      suggestedOutputs: ["確認質問リスト"],
      suggestedInputFields: [field("acquisition_memo", "現状の集客メモ")],
      suggestedOutputFields: [field("clarification_questions", "確認質問リスト")],
      suggestedSkills: ["discovery"],
      suggestedQualityRules: ["unknown を事実に昇格させない"],
      sourceEvidence: [
        evidence("acquisition", "methods", "unknown", "methods present but unknown"),
      ],
      unresolvedDependencies: ["集客方法が未確認"],
    };
  }
  return {
    ...common,
    suggestedName: "集客の組み立て担当",
    priority: byCertainty(c, "medium", "low"),
    recommendationReason:
      c === "confirmed"
        ? "集客方法が confirmed のため集客の組み立て担当を推奨"
        : "仮説として集客方法があり集客の組み立て担当が有効",
    requiredBecause: "見込み客の獲得導線",
    suggestedInputs: ["媒体方針", "ターゲット"],
    suggestedOutputs: ["集客プラン"],
    suggestedInputFields: [field("media_policy", "媒体方針"), field("target", "ターゲット")],
    suggestedOutputFields: [field("acquisition_plan", "集客プラン")],
    suggestedSkills: ["channel_planning"],
    suggestedQualityRules: ["未検証の数値目標を断定しない"],
    sourceEvidence: [evidence("acquisition", "methods", c, "acquisition.methods set")],
    unresolvedDependencies: c === "hypothesis" ? ["集客方法は仮説"] : [],
  };
}

function funnelDesigner(handoff: BusinessDesignHandoff): RuleDraft | null {
  const nodes = handoff.salesFunnel.length;
  if (nodes === 0) return null;
  const c = certaintyOf(handoff, "funnel", "structure");
  const reasons: Record<Certainty, string> = {
    unknown: "ファネルノードはあるが structure certainty=unknown — 要確認",
    confirmed: "販売ファネルが confirmed のため案内の流れを作る担当を推奨",
    hypothesis: "仮説としてファネルがあり設計AIが有効",
  };
  return {
    roleKey: "funnel_designer",
    suggestedName: "案内の流れを作る担当",
    department: "sales",
    role: "販売ファネル整理",
    priority: byCertainty(c, "medium", "low"),
    recommendationReason: reasons[c],
    requiredBecause: "認知→購入の導線設計",
    suggestedInputs: ["チャネル一覧"],
    suggestedOutputs: ["ファネル図説"],
    suggestedInputFields: [field("channel_list", "チャネル一覧")],
    suggestedOutputFields: [field("funnel_diagram", "ファネル図説")],
    suggestedSkills: ["funnel_mapping"],
    suggestedQualityRules: ["未確認ステップを確定扱いにしない"],
    sourceEvidence: [evidence("funnel", "structure", c, `nodes=${nodes}`)],
    unresolvedDependencies: c === "confirmed" ? [] : ["ファネル構造の確認"],
  };
}

/** Always one draft: a strategy advisor on a known theme, else someone to clarify the basics. */
function themeDraft(handoff: BusinessDesignHandoff): RuleDraft {
  const theme = valueOf(handoff.businessTheme.theme);
  const c = certaintyOf(handoff, "theme", "theme");
  if (theme !== null && c !== "unknown") {
    return {
      roleKey: "strategy_advisor",
      suggestedName: "事業の方向を考える担当",
      department: "strategy",
      role: "テーマ整理・方針補助",
      priority: byCertainty(c, "medium", "low"),
      recommendationReason:
        c === "confirmed"
          ? "発信テーマが confirmed のため戦略補助AIを推奨"
          : "仮説テーマに基づき戦略補助AIが有効",
      requiredBecause: "事業方針の一貫性",
      suggestedInputs: ["Business Design 要約"],
      suggestedOutputs: ["方針メモ", "論点リスト"],
      suggestedInputFields: [field("business_design_summary", "Business Design 要約")],
      suggestedOutputFields: [field("policy_memo", "方針メモ"), field("issue_list", "論点リスト")],
      suggestedSkills: ["synthesis"],
      suggestedQualityRules: ["未知の市場規模を捏造しない"],
      sourceEvidence: [evidence("theme", "theme", c, `theme=${theme.slice(0, 80)}`)],
      unresolvedDependencies: c === "hypothesis" ? ["テーマは仮説"] : [],
    };
  }
  return {
    roleKey: "intake_clarifier",
    suggestedName: "話を整理する人",
    department: "research",
    role: "未確認事項の整理",
    priority: "high",
    recommendationReason: "発信テーマが未設定または unknown — 社員量産前に追加質問が必要",
    requiredBecause: "Business Design の基礎情報が不足",
    suggestedInputs: ["現状メモ"],
    suggestedOutputs: ["確認質問リスト"],
    suggestedInputFields: [field("current_memo", "現状メモ")],
    suggestedOutputFields: [field("clarification_questions", "確認質問リスト")],
    suggestedSkills: ["interview"],
    suggestedQualityRules: ["回答を捏造しない"],
    sourceEvidence: [
      evidence("theme", "theme", c, theme !== null ? "theme present but unknown" : "theme missing"),
    ],
    unresolvedDependencies: ["Business Theme の確認"],
  };
}

const RULES = [
  noteWriter,
  snsOperator,
  productDesigner,
  acquisitionPlanner,
  funnelDesigner,
  themeDraft,
];
const PRIORITY_ORDER: Record<Priority, number> = { high: 0, medium: 1, low: 2 };

/** Weighs a draft against the agents the company already has in that role. */
function withHiringAdvice(
  draft: RuleDraft,
  existingAgents: readonly Agent[],
): HrRecommendationDraft {
  const existing = existingAgents.find(
    (agent) =>
      agent.roleKey === draft.roleKey &&
      (agent.lifecycleStatus === "active" || agent.lifecycleStatus === "paused"),
  );
  if (!existing) return { ...draft, hiringAdvice: "hire_new", existingAgentId: null };
  if (existing.lifecycleStatus === "paused") {
    return {
      ...draft,
      recommendationReason: `${draft.recommendationReason} 既存の同一 roleKey 社員 (${existing.agentId}) が paused のため、改善候補として扱う。`,
      hiringAdvice: "improve_existing",
      existingAgentId: existing.agentId,
    };
  }
  return {
    ...draft,
    priority: draft.priority === "high" ? "medium" : "low",
    recommendationReason: `${draft.recommendationReason} 既存の同一 roleKey 社員 (${existing.agentId}) が active のため、新規採用より既存対応を推奨。`,
    hiringAdvice: "existing_covers",
    existingAgentId: existing.agentId,
  };
}

export class RuleBasedRecommendationProvider implements RecommendationProvider {
  /** One draft per rule that fires, highest priority first; equal priorities keep rule order. */
  recommend(
    handoff: BusinessDesignHandoff,
    existingAgents: readonly Agent[],
  ): HrRecommendationDraft[] {
    return RULES.map((rule) => rule(handoff))
      .filter((draft): draft is RuleDraft => draft !== null)
      .map((draft) => withHiringAdvice(draft, existingAgents))
      .sort((a, b) => PRIORITY_ORDER[a.priority] - PRIORITY_ORDER[b.priority]);
  }
}
