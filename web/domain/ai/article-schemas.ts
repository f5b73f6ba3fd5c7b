// The contracts of the article pipeline's writer and editor, in the validator's schema subset.
import type { JsonObject } from "../agents";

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
