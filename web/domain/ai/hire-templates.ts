// The agents the hiring pages create: the first employee (a writer) and the further roles.
// Each is created as a manual draft in department `content` and activated at once.
import type { CreateAgentInput } from "../agents";

export interface AdditionalRole {
  id: "editor" | "sns_ops" | "hearing" | "research";
  roleKey: string;
  /** The toggle's label, the default display name and the definition's `role`. */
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

const textProperties = (...keys: string[]) => ({
  type: "object",
  properties: Object.fromEntries(keys.map((key) => [key, { type: "string" }])),
});

const themeOf = (theme: string | null | undefined) => theme?.trim() ?? "";

/** The first employee, a writer, under the given display name ("文章を書く人" when blank). */
export function firstEmployeeInput(
  companyId: string,
  displayName: string,
  theme: string | null | undefined,
): CreateAgentInput {
  const name = displayName.trim() || "文章を書く人";
  const t = themeOf(theme);
  return {
    companyId,
    displayName: name,
    department: "content",
    roleKey: "writer",
    definition: {
      name,
      department: "content",
      role: "文章を書く人",
      purpose: t
        ? `会社の発信テーマ「${t}」に沿った文章を書く。`
        : "会社の発信テーマに沿った文章を書く。",
      responsibilities: ["記事や投稿文の下書きを作る", "あなたの確認を待つ"],
      instructions:
        "わかりやすい日本語で書く。事実と推測を混ぜない。社長の許可前に外部へ公開しない。",
      skills: ["writing", "editing"],
      inputSchema: textProperties("topic"),
      outputSchema: textProperties("title", "article"),
    },
  };
}

/** A further employee in one of the offered roles (the role's label when the name is blank). */
export function additionalEmployeeInput(
  companyId: string,
  role: AdditionalRole,
  displayName: string,
  theme: string | null | undefined,
): CreateAgentInput {
  const name = displayName.trim() || role.label;
  const t = themeOf(theme);
  const lead = t ? `会社の発信テーマ「${t}」に沿って働く。` : "会社の発信テーマに沿って働く。";
  return {
    companyId,
    displayName: name,
    department: "content",
    roleKey: role.roleKey,
    definition: {
      name,
      department: "content",
      role: role.label,
      purpose: `${lead}${role.purpose}`,
      responsibilities: role.responsibilities,
      instructions: role.instructions,
      skills: role.skills,
      inputSchema: textProperties("topic"),
      outputSchema: textProperties("title", "body"),
    },
  };
}
