import { describe, expect, it } from "vitest";
import {
  deliverableFileName,
  extractDraftText,
  extractTitle,
  rankWorkflowsForRequest,
} from "./guided-text";

describe("picking text out of outputs", () => {
  it.each([
    ["plain text", "本文", "本文"],
    ["blank text", "  ", null],
    ["draft before article", { article: "a", draft: "d" }, "d"],
    ["blank fields are skipped", { draft: " ", body: "b" }, "b"],
    ["the editor's input draft", { inputDraft: "i" }, "i"],
    ["a payload text", { payload: "p" }, "p"],
    ["a nested payload is not text", { payload: { draft: "x" } }, null],
    ["a number", 3, null],
    ["an array", ["d"], null],
    ["null", null, null],
  ])("draft of %s", (_case, value, expected) => {
    expect(extractDraftText(value)).toBe(expected);
  });

  it.each([
    ["a text", "題", null],
    ["title first", { title: "t", headline: "h" }, "t"],
    ["headline when the title is blank", { title: "", headline: "h" }, "h"],
    ["neither", { draft: "d" }, null],
  ])("title of %s", (_case, value, expected) => {
    expect(extractTitle(value)).toBe(expected);
  });
});

describe("ranking workflows against a request", () => {
  const wf = (name: string, description = "", lifecycleStatus = "active") => ({
    name,
    description,
    lifecycleStatus,
  });

  it("scores shared words and article keywords, drops inactive workflows", () => {
    const ranked = rankWorkflowsForRequest("記事 下書き 編集", [
      wf("問い合わせ対応"),
      wf("記事の仕事手順 1", "下書き→許可→仕上げ"),
      wf("記事の古い手順", "", "archived"),
    ]);
    expect(ranked.map((r) => [r.workflow.name, r.score])).toEqual([
      ["記事の仕事手順 1", 2 + 2 + 5],
      ["問い合わせ対応", 0],
    ]);
    expect(ranked[0]!.reasons).toEqual([
      "依頼文言「記事」がWorkflow説明に含まれる",
      "依頼文言「下書き」がWorkflow説明に含まれる",
      "記事制作系キーワードが双方に一致",
    ]);
    expect(ranked[1]!.gaps).toEqual([
      "依頼は記事系だが、このWorkflow名/説明に記事系キーワードが少ない",
      "自然言語との明確な一致語が少ない（明示選択を推奨）",
    ]);
  });

  it("splits at punctuation, lower-cases, keeps pieces of two or more and counts repeats", () => {
    const [ranked] = rankWorkflowsForRequest("SNS、sns/x_a-b|c。SNS", [wf("sns運用")]);
    expect(ranked!.score).toBe(6);
  });

  it("breaks equal scores by name", () => {
    const ranked = rankWorkflowsForRequest("無関係", [wf("b"), wf("a")]);
    expect(ranked.map((r) => r.workflow.name)).toEqual(["a", "b"]);
  });
});

describe("file name of a saved deliverable", () => {
  it.each([
    ['a/b:c*d?e"f<g>h|i\\j', "a_b_c_d_e_f_g_h_i_j.txt"],
    ["  題  ", "題.txt"],
    [" \t ", "deliverable.txt"],
    ["行1\n行2\u0007", "行1_行2_.txt"],
    ["あ".repeat(81), `${"あ".repeat(80)}.txt`],
    // An emoji is two UTF-16 units; the cut must not split it.
    [`${"a".repeat(79)}😀😀`, `${"a".repeat(79)}😀.txt`],
  ])("%j is saved as %j", (title, name) => {
    expect(deliverableFileName(title)).toBe(name);
  });
});
