// How agents are named and seated for the owner. Used by the office and by the hiring and
// management pages, so one agent reads the same everywhere.
import { trimText } from "../../domain/shared";

/** The fields of an agent that presentation needs; any `Agent` record fits. */
export interface PresentableAgent {
  displayName: string;
  roleKey: string;
}

const includesAny = (text: string, words: readonly string[]) => words.some((w) => text.includes(w));

const HEARING_WORDS = ["hearing", "interview", "intake", "clarifier"];

const ROLE_LABELS: readonly [(key: string) => boolean, string][] = [
  [(k) => k.includes("writer") || k === "content_writer", "文章を書く人"],
  [(k) => k.includes("editor"), "文章を整える人"],
  [(k) => k.includes("sns"), "短い発信文を作る人"],
  [(k) => includesAny(k, HEARING_WORDS), "話を整理する人"],
  [(k) => k.includes("research"), "調べる人"],
  [(k) => includesAny(k, ["ceo", "president"]), "社長補佐"],
  [(k) => includesAny(k, ["funnel", "growth", "lead"]), "集客の組み立て担当"],
  [(k) => includesAny(k, ["product", "offer"]), "商品の組み立て担当"],
  [(k) => includesAny(k, ["strategy", "business"]), "事業の方向を考える担当"],
];

export function roleLabelFor(roleKey: string | null | undefined): string {
  const key = (roleKey ?? "").toLowerCase();
  if (key === "") return "AI社員";
  return ROLE_LABELS.find(([matches]) => matches(key))?.[1] ?? "AI社員";
}

// Agents made by the article pipeline carry a millisecond time stamp in their names.
const STAMP = /\d{10,}/;
const FROM_STAMP = /\s*\d{10,}[\s\S]*$/;

export function agentDisplayLabel(agent: PresentableAgent): string {
  const full = trimText(agent.displayName ?? "");
  const short = trimText(full.replace(FROM_STAMP, ""));
  const lower = short.toLowerCase();
  if (lower === "article writer" || short === "記事ライター") return "記事の下書き担当";
  if (lower === "article editor" || short === "記事編集者") return "記事の仕上げ担当";
  if (short !== "" && short !== full) return short;
  if (STAMP.test(full) || full === "") return roleLabelFor(agent.roleKey);
  return full;
}

/** The role's label, or null when the name shown already is that label. */
export function distinctRoleLabel(agent: PresentableAgent): string | null {
  const role = roleLabelFor(agent.roleKey);
  return agentDisplayLabel(agent) === role ? null : role;
}

/** The role in brackets after the name; nothing when the name already is the role's label. */
export function roleAfterName(agent: PresentableAgent): string {
  const role = distinctRoleLabel(agent);
  return role ? `（${role}）` : "";
}

/** Name and role as one line: "名前（役割）", or the role alone when the name is the role. */
export function agentNameWithRole(agent: PresentableAgent): string {
  return `${agentDisplayLabel(agent)}${roleAfterName(agent)}`;
}

const isWriterRole = (key: string) => key.includes("writer");

const isEditorLike = (key: string) =>
  (key.includes("editor") || key.includes("sns")) && !isWriterRole(key);

/**
 * Hides the extra writer and editor the article pipeline creates when the company already has
 * its own (or when one such extra is already shown).
 */
export function dedupeGuidedAgents<A extends PresentableAgent>(agents: readonly A[]): A[] {
  const keys = agents.map((agent) => agent.roleKey);
  const hasWriter = keys.includes("writer");
  const hasEditor = keys.some(
    (k) =>
      k === "article_editor" ||
      k === "sns_ops" ||
      (k.includes("editor") && !k.startsWith("article_editor_") && !isWriterRole(k)),
  );
  let writerExtraKept = false;
  let editorExtraKept = false;
  return agents.filter(({ roleKey: k }) => {
    if (k.startsWith("article_writer_")) {
      if (hasWriter || writerExtraKept) return false;
      writerExtraKept = true;
    } else if (k.startsWith("article_editor_")) {
      if (hasEditor || editorExtraKept) return false;
      editorExtraKept = true;
    }
    return true;
  });
}

export interface OfficeSeats<A> {
  writer: A | null;
  second: A | null;
  extras: A[];
}

/** Desk 1 goes to a writer, desk 2 to the most editor-like of the rest; the others wait. */
export function pickOfficeSeats<A extends PresentableAgent>(agents: readonly A[]): OfficeSeats<A> {
  const firstWhere = (list: readonly A[], test: (key: string) => boolean) =>
    list.find((agent) => test(agent.roleKey)) ?? null;
  const writer =
    firstWhere(agents, (k) => k === "writer") ??
    firstWhere(agents, (k) => k.startsWith("article_writer")) ??
    firstWhere(agents, isWriterRole);
  const others = agents.filter((agent) => agent !== writer);
  const second =
    firstWhere(others, isEditorLike) ??
    firstWhere(others, (k) => includesAny(k, HEARING_WORDS)) ??
    firstWhere(others, (k) => k.includes("research")) ??
    others[0] ??
    null;
  return { writer, second, extras: others.filter((agent) => agent !== second) };
}
