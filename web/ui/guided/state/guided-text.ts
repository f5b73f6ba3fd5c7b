// Picking text out of agent outputs, matching requests with workflows, and naming saved files.

/** Words that mark a request or a workflow as article work. */
export const ARTICLE_KEYWORDS = [
  "記事",
  "原稿",
  "執筆",
  "下書き",
  "編集",
  "article",
  "draft",
  "writer",
  "editor",
  "note",
  "blog",
] as const;

// The article workflow maps the writer's `draft` to the approval's `payload` and that on to the
// editor's `inputDraft`, so a draft can sit under any of these names.
const DRAFT_FIELDS = ["draft", "article", "body", "text", "content", "inputDraft", "payload"];
const TITLE_FIELDS = ["title", "headline"];

const isFilled = (value: unknown): value is string =>
  typeof value === "string" && value.trim() !== "";

function firstFilled(value: unknown, fields: readonly string[]): string | null {
  if (typeof value !== "object" || value === null || Array.isArray(value)) return null;
  const record = value as Record<string, unknown>;
  return (fields.map((field) => record[field]).find(isFilled) as string | undefined) ?? null;
}

/** The draft in an agent output or approval payload: the text itself or a known field. */
export function extractDraftText(value: unknown): string | null {
  return isFilled(value) ? value : firstFilled(value, DRAFT_FIELDS);
}

export function extractTitle(value: unknown): string | null {
  return firstFilled(value, TITLE_FIELDS);
}

export interface RankableWorkflow {
  name: string;
  description: string;
  lifecycleStatus: string;
  purpose?: string | null;
}

export interface WorkflowRanking<W extends RankableWorkflow> {
  workflow: W;
  score: number;
  reasons: string[];
  gaps: string[];
}

const containsArticleKeyword = (text: string) =>
  ARTICLE_KEYWORDS.some((keyword) => text.includes(keyword));

/** Scores the active workflows against a request, best first. */
export function rankWorkflowsForRequest<W extends RankableWorkflow>(
  request: string,
  workflows: readonly W[],
): WorkflowRanking<W>[] {
  const lowered = request.toLowerCase();
  const tokens = lowered
    .split(/[\s,、。/|_-]+/u)
    .map((piece) => piece.trim())
    .filter((piece) => piece.length >= 2);
  const articleRequest = containsArticleKeyword(lowered);
  return workflows
    .filter((workflow) => workflow.lifecycleStatus === "active")
    .map((workflow) => {
      const haystack =
        `${workflow.name} ${workflow.description} ${workflow.purpose ?? ""}`.toLowerCase();
      const ranking: WorkflowRanking<W> = { workflow, score: 0, reasons: [], gaps: [] };
      for (const token of tokens) {
        if (!haystack.includes(token)) continue;
        ranking.score += 2;
        ranking.reasons.push(`依頼文言「${token}」がWorkflow説明に含まれる`);
      }
      if (articleRequest && containsArticleKeyword(haystack)) {
        ranking.score += 5;
        ranking.reasons.push("記事制作系キーワードが双方に一致");
      } else if (articleRequest) {
        ranking.gaps.push("依頼は記事系だが、このWorkflow名/説明に記事系キーワードが少ない");
      }
      if (ranking.score === 0) {
        ranking.gaps.push("自然言語との明確な一致語が少ない（明示選択を推奨）");
      }
      return ranking;
    })
    .sort((a, b) => b.score - a.score || a.workflow.name.localeCompare(b.workflow.name));
}

const FILE_NAME_MAX_CODE_POINTS = 80;

/**
 * The name a deliverable is saved under: characters that file systems refuse (and control
 * characters) become underscores, and the cut counts code points so a surrogate pair is never
 * split into an invalid name.
 */
export function deliverableFileName(title: string): string {
  const safe = title
    .replace(/[\\/:*?"<>|]/g, "_")
    .trim()
    .replace(/[\u0000-\u001f\u007f-\u009f]/g, "_");
  const base = Array.from(safe || "deliverable")
    .slice(0, FILE_NAME_MAX_CODE_POINTS)
    .join("");
  return `${base}.txt`;
}

/** The text a deliverable is copied or saved as. */
export function deliverableText(item: { title: string; body: string }): string {
  return `${item.title}\n\n${item.body}`;
}
