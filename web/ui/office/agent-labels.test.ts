import { describe, expect, it } from "vitest";
import {
  agentDisplayLabel,
  agentNameWithRole,
  dedupeGuidedAgents,
  pickOfficeSeats,
  roleLabelFor,
} from "./agent-labels";

const agent = (roleKey: string, displayName = roleKey) => ({ displayName, roleKey });
const roles = (list: readonly { roleKey: string }[]) => list.map((a) => a.roleKey);

describe("roleLabelFor", () => {
  it.each([
    ["", "AI社員"],
    [null, "AI社員"],
    ["writer", "文章を書く人"],
    ["Content_Writer", "文章を書く人"],
    // the first matching rule wins: a writer who edits is still a writer
    ["writer_editor", "文章を書く人"],
    ["article_editor", "文章を整える人"],
    ["sns_ops", "短い発信文を作る人"],
    ["customer_intake", "話を整理する人"],
    ["clarifier", "話を整理する人"],
    ["topic_researcher", "調べる人"],
    ["ceo_assistant", "社長補佐"],
    ["lead_magnet", "集客の組み立て担当"],
    ["offer_designer", "商品の組み立て担当"],
    ["business_planner", "事業の方向を考える担当"],
    ["accountant", "AI社員"],
  ])("%s reads as %s", (key, label) => {
    expect(roleLabelFor(key)).toBe(label);
  });
});

describe("agentDisplayLabel", () => {
  it.each([
    ["Article Writer 1734567890123", "writer", "記事の下書き担当"],
    ["article EDITOR 1734567890123", "article_editor", "記事の仕上げ担当"],
    ["記事ライター", "writer", "記事の下書き担当"],
    ["記事編集者", "editor", "記事の仕上げ担当"],
    // only a time stamp: the role speaks for the agent
    ["1734567890123", "topic_researcher", "調べる人"],
    ["  1734567890123  ", "", "AI社員"],
    // the name before the stamp is kept, the stamp and what follows dropped
    ["山田 1734567890123 さん", "writer", "山田"],
    // nine digits are not a stamp
    ["部署123456789", "writer", "部署123456789"],
    ["  花子  ", "writer", "花子"],
    ["", "sns_ops", "短い発信文を作る人"],
  ])("%j (%s) is shown as %s", (displayName, roleKey, label) => {
    expect(agentDisplayLabel({ displayName, roleKey })).toBe(label);
  });
});

describe("agentNameWithRole", () => {
  it.each([
    ["たろう", "writer", "たろう（文章を書く人）"],
    ["文章を書く人", "writer", "文章を書く人"],
    ["文章を整える人", "article_editor", "文章を整える人"],
    ["Article Writer 1712345678901", "article_writer_1", "記事の下書き担当（文章を書く人）"],
  ])("%s as %s reads %s", (displayName, roleKey, shown) => {
    expect(agentNameWithRole({ displayName, roleKey })).toBe(shown);
  });
});

describe("dedupeGuidedAgents", () => {
  it.each([
    [
      "the pipeline writer hides behind the company's own writer",
      ["writer", "article_writer_1", "article_editor_1"],
      ["writer", "article_editor_1"],
    ],
    [
      "the pipeline editor hides behind an own editor or sns operator",
      ["article_writer_1", "sns_ops", "article_editor_1"],
      ["article_writer_1", "sns_ops"],
    ],
    [
      "only the first pipeline pair is kept when there is no own writer or editor",
      ["article_writer_1", "article_editor_1", "article_writer_2", "article_editor_2"],
      ["article_writer_1", "article_editor_1"],
    ],
    [
      "a writer role containing editor does not count as an editor",
      ["content_writer", "writer_editor", "article_editor_1", "article_writer_1"],
      ["content_writer", "writer_editor", "article_editor_1", "article_writer_1"],
    ],
    ["everyone else stays, in order", ["researcher", "ceo", "sns"], ["researcher", "ceo", "sns"]],
  ])("%s", (_rule, input, kept) => {
    expect(roles(dedupeGuidedAgents(input.map((k) => agent(k))))).toEqual(kept);
  });
});

describe("pickOfficeSeats", () => {
  const seats = (keys: string[]) => {
    const { writer, second, extras } = pickOfficeSeats(keys.map((k) => agent(k)));
    return {
      writer: writer?.roleKey ?? null,
      second: second?.roleKey ?? null,
      extras: roles(extras),
    };
  };

  it.each([
    [
      "an editor takes desk 2 ahead of a researcher listed before it",
      ["writer", "topic_researcher", "article_editor"],
      { writer: "writer", second: "article_editor", extras: ["topic_researcher"] },
    ],
    [
      "the plain writer is preferred over pipeline and other writer roles",
      ["content_writer", "article_writer_9", "writer"],
      { writer: "writer", second: "content_writer", extras: ["article_writer_9"] },
    ],
    [
      "a pipeline writer comes before another writer role",
      ["content_writer", "article_writer_9"],
      { writer: "article_writer_9", second: "content_writer", extras: [] },
    ],
    [
      "hearing comes before research, research before the rest",
      ["ceo", "topic_researcher", "intake"],
      { writer: null, second: "intake", extras: ["ceo", "topic_researcher"] },
    ],
    [
      "without any preferred role the first other agent sits at desk 2",
      ["writer", "ceo", "growth"],
      { writer: "writer", second: "ceo", extras: ["growth"] },
    ],
    ["nobody, no seats", [], { writer: null, second: null, extras: [] }],
  ])("%s", (_rule, keys, expected) => {
    expect(seats(keys)).toEqual(expected);
  });
});
