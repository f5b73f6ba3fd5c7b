// The employees the pages hire from fixed templates, and the schemas of the article pipeline.
// Every template goes through the agent service's manual creation in the content department.
import type { AgentDefinition, AgentDetail, AgentService, JsonObject } from "../agents";
import { trimText } from "../shared";

export const ARTICLE_DRAFT_SCHEMA: JsonObject = {
  type: "object",
  additionalProperties: false,
  required: ["draft"],
  properties: { draft: { type: "string", minLength: 1 }, headline: { type: "string" } },
};

export const EDITOR_INPUT_SCHEMA: JsonObject = {
  type: "object",
  additionalProperties: false,
  required: ["inputDraft"],
  properties: { inputDraft: { type: "string", minLength: 1 } },
};

export const FINAL_ARTICLE_SCHEMA: JsonObject = {
  type: "object",
  additionalProperties: false,
  required: ["article", "title"],
  properties: {
    article: { type: "string", minLength: 1 },
    title: { type: "string", minLength: 1 },
  },
};

/** What a template hands to manual creation. */
export interface AgentTemplate {
  displayName: string;
  roleKey: string;
  definition: Partial<AgentDefinition>;
}

const topicInput: JsonObject = { type: "object", properties: { topic: { type: "string" } } };
const textOutput = (...keys: string[]): JsonObject => ({
  type: "object",
  properties: Object.fromEntries(keys.map((key) => [key, { type: "string" }])),
});

/** The company's posting theme in a sentence, or the sentence without it when there is none. */
function themed(
  theme: string | null | undefined,
  withTheme: (t: string) => string,
  without: string,
) {
  const trimmed = trimText(theme ?? "");
  return trimmed ? withTheme(trimmed) : without;
}

const FIRST_EMPLOYEE_LABEL = "文章を書く人";

/** The first hire: a writer working to the company's posting theme. */
export function firstEmployeeTemplate(
  displayName: string,
  postingTheme?: string | null,
): AgentTemplate {
  return {
    displayName: trimText(displayName) || FIRST_EMPLOYEE_LABEL,
    roleKey: "writer",
    definition: {
      role: FIRST_EMPLOYEE_LABEL,
      purpose: themed(
        postingTheme,
        (t) => `会社の発信テーマ「${t}」に沿った文章を書く。`,
        "会社の発信テーマに沿った文章を書く。",
      ),
      responsibilities: ["記事や投稿文の下書きを作る", "あなたの確認を待つ"],
      instructions:
        "わかりやすい日本語で書く。事実と推測を混ぜない。社長の許可前に外部へ公開しない。",
      skills: ["writing", "editing"],
      inputSchema: topicInput,
      outputSchema: textOutput("title", "article"),
    },
  };
}

export interface AdditionalRole {
  id: string;
  roleKey: string;
  /** The label, the default display name and the definition's role. */
  label: string;
  purpose: string;
  responsibilities: string[];
  instructions: string;
  skills: string[];
}

export const ADDITIONAL_ROLES: readonly AdditionalRole[] = [
  {
    id: "editor",
    roleKey: "article_editor",
    label: "文章を整える人",
    purpose: "下書きを読みやすく整え、あなたが許可する前の品質を上げます。",
    responsibilities: [
      "文章の分かりやすさを直す",
      "誤字・冗長さを減らす",
      "あなたの許可前に公開しない",
    ],
    instructions: "わかりやすい日本語に整える。事実を歪めない。社長の許可前に外部へ公開しない。",
    skills: ["editing", "writing"],
  },
  {
    id: "sns_ops",
    roleKey: "sns_ops",
    label: "短い発信文を作る人",
    purpose: "発信テーマに沿った短い投稿文の案を作り、あなたの確認を待ちます。",
    responsibilities: [
      "短文・投稿案を作る",
      "媒体ごとの言い回しを分ける",
      "あなたの許可前に投稿しない",
    ],
    instructions: "短く読みやすい日本語で書く。煽りすぎない。社長の許可前に外部へ投稿しない。",
    skills: ["sns", "copywriting"],
  },
  {
    id: "hearing",
    roleKey: "hearing_organizer",
    label: "話を整理する人",
    purpose: "読者の悩みや質問を短くまとめ、次の記事ネタにしやすい形にします。",
    responsibilities: [
      "悩み・質問を短く整理する",
      "記事ネタの候補を出す",
      "あなたの許可前に公開しない",
    ],
    instructions: "やさしい日本語で整理する。決めつけない。社長の許可前に外部へ公開しない。",
    skills: ["interview", "summary"],
  },
  {
    id: "research",
    roleKey: "topic_researcher",
    label: "調べる人",
    purpose: "発信テーマについて調べ、記事の材料メモを用意します。",
    responsibilities: [
      "調べた要点をメモする",
      "出典の取り扱いを慎重にする",
      "あなたの許可前に公開しない",
    ],
    instructions: "事実と推測を分ける。断定しすぎない。社長の許可前に外部へ公開しない。",
    skills: ["research", "notes"],
  },
];

/** A further hire from one of the fixed roles. */
export function additionalEmployeeTemplate(
  role: AdditionalRole,
  displayName: string,
  postingTheme?: string | null,
): AgentTemplate {
  return {
    displayName: trimText(displayName) || role.label,
    roleKey: role.roleKey,
    definition: {
      role: role.label,
      purpose:
        themed(
          postingTheme,
          (t) => `会社の発信テーマ「${t}」に沿って働く。`,
          "会社の発信テーマに沿って働く。",
        ) + role.purpose,
      responsibilities: role.responsibilities,
      instructions: role.instructions,
      skills: role.skills,
      inputSchema: topicInput,
      outputSchema: textOutput("title", "body"),
    },
  };
}

/** Creates the agent from a template and activates its first version, ready for work. */
export async function hireFromTemplate(
  agents: AgentService,
  companyId: string,
  template: AgentTemplate,
): Promise<AgentDetail> {
  const { agent, versions } = await agents.createDraftFromManual({
    companyId,
    department: "content",
    ...template,
  });
  return agents.activate(agent.agentId, versions[0].agentVersionId);
}
