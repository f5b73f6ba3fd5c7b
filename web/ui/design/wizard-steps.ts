// The ten wizard steps: what each asks and which fields of the business design it edits.
import type {
  Certainty,
  DesignStatus,
  MediumKey,
  RoadmapStepStatus,
  TextSectionField,
  WizardStepId,
} from "../../domain/design";

export interface WizardField {
  key: string;
  label: string;
  multiline?: boolean;
}

export type WizardBody =
  | { kind: "fields"; section: TextSectionField; fields: readonly WizardField[] }
  | { kind: "media" }
  | { kind: "funnel" }
  | { kind: "roadmap" }
  | { kind: "review" };

export interface WizardStep {
  id: WizardStepId;
  title: string;
  prompt: string;
  body: WizardBody;
}

const m = (key: string, label: string): WizardField => ({ key, label, multiline: true });
const f = (key: string, label: string): WizardField => ({ key, label });

export const WIZARD_STEPS: readonly WizardStep[] = [
  {
    id: "current_state",
    title: "現在地",
    prompt: "どんな経験がありますか？今の状況を教えてください。",
    body: {
      kind: "fields",
      section: "currentState",
      fields: [
        m("experience", "現在の経験"),
        m("strengths", "得意分野"),
        m("achievements", "実績（分かる範囲で。推測しない）"),
        f("availableTime", "使える時間"),
        f("existingMedia", "持っている媒体"),
        f("existingProducts", "持っている商品"),
        f("revenueStatus", "現在の収益状況"),
      ],
    },
  },
  {
    id: "theme",
    title: "テーマ",
    prompt: "どんなテーマを扱いたいですか？",
    body: {
      kind: "fields",
      section: "theme",
      fields: [
        f("theme", "発信テーマ"),
        f("market", "市場"),
        f("genre", "ジャンル"),
        m("strengthLink", "経験・強みとの関連"),
      ],
    },
  },
  {
    id: "target",
    title: "ターゲット",
    prompt: "どんな人を助けたいですか？",
    body: {
      kind: "fields",
      section: "target",
      fields: [
        f("audience", "想定読者"),
        f("ageRange", "年齢層"),
        m("situation", "状況"),
        m("pains", "悩み"),
        m("desires", "欲求"),
        f("currentPosition", "読者の現在地"),
        f("idealState", "理想状態"),
      ],
    },
  },
  {
    id: "concept",
    title: "コンセプト",
    prompt: "誰に・何を・どう届けますか？",
    body: {
      kind: "fields",
      section: "concept",
      fields: [
        f("whoFor", "誰に"),
        f("whatOffer", "何を"),
        f("howMethod", "どのような方法で"),
        f("outcome", "どんな状態へ導くか"),
        m("differentiation", "差別化要素"),
        m("positioning", "ポジショニング"),
      ],
    },
  },
  {
    id: "offer",
    title: "オファー",
    prompt: "無料〜有料の商品構成を整理しましょう（決済はまだしません）。",
    body: {
      kind: "fields",
      section: "offer",
      fields: [
        m("freeContent", "無料コンテンツ"),
        f("frontProduct", "フロント商品"),
        f("mainProduct", "メイン商品"),
        m("backendCandidates", "バックエンド候補"),
        f("productFormat", "商品形式"),
        f("priceCandidates", "価格候補"),
      ],
    },
  },
  {
    id: "media",
    title: "媒体",
    prompt: "使う媒体を選んでください（ログイン・自動投稿はしません）。",
    body: { kind: "media" },
  },
  {
    id: "acquisition",
    title: "集客",
    prompt: "どう集客しますか？",
    body: {
      kind: "fields",
      section: "acquisition",
      fields: [
        m("methods", "集客方法"),
        f("seo", "SEO"),
        f("sns", "SNS"),
        f("content", "コンテンツ発信"),
        f("freeOffer", "無料オファー"),
        f("other", "その他"),
      ],
    },
  },
  {
    id: "funnel",
    title: "販売導線",
    prompt: "導線のステップを並べてください。",
    body: { kind: "funnel" },
  },
  {
    id: "roadmap",
    title: "Zero-to-One",
    prompt: "初売上までのステップを定義してください。",
    body: { kind: "roadmap" },
  },
  {
    id: "review",
    title: "確認",
    prompt: "内容を確認し、未確認事項を残したまま完了できます。",
    body: { kind: "review" },
  },
];

export const MEDIUM_LABELS: Record<MediumKey, string> = {
  wordpress_blog: "WordPress / Blog",
  note: "note",
  substack: "Substack",
  x: "X",
  threads: "Threads",
  instagram: "Instagram",
  youtube: "YouTube",
  email_newsletter: "メルマガ",
  line: "LINE",
  other: "その他",
};

// The owner sees these words; the stored keys stay in each element's title.
export const DESIGN_STATUS_LABELS: Record<DesignStatus, string> = {
  draft: "下書き",
  in_progress: "作成中",
  completed: "完了",
};

export const CERTAINTY_LABELS: Record<Certainty, string> = {
  confirmed: "確定",
  hypothesis: "仮説",
  unknown: "未確認",
};

export const ROADMAP_STATUS_LABELS: Record<RoadmapStepStatus, string> = {
  not_started: "未着手",
  in_progress: "進行中",
  blocked: "止まっている",
  completed: "完了",
};

export const MEDIA_USAGE_LABELS = {
  use: "使用する",
  skip: "使用しない",
  undecided: "未定",
} as const;

export const FIELD_TEXT_MAX = 2000;
