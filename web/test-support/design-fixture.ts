// A design with every part filled in, for tests that need the whole record.
import { expect } from "vitest";
import type { BusinessDesign, BusinessDesignPatch } from "../domain/design/business-design";
import { applyBusinessDesignPatch } from "../domain/design/design-patch";
import { createEmptyBusinessDesign } from "../domain/design/design-values";
import { BusinessDesignValidationError } from "../domain/design/errors";

const FIXTURE_CREATED_AT = "2025-01-31T09:00:00.000Z";
const FIXTURE_UPDATED_AT = "2025-02-01T10:30:00.000Z";

/** Every section, list and kind of mark, with lists given out of order where order matters. */
export function fullDesignPatch(ids = ""): BusinessDesignPatch {
  return {
    status: "in_progress",
    wizardStepIndex: 8,
    currentState: {
      experience: "  営業を十年\u3000",
      strengths: "文章",
      achievements: null,
      availableTime: "週10時間",
      existingMedia: "note",
      existingProducts: "",
      revenueStatus: "まだ無い",
    },
    theme: { theme: "副業ライティング", market: "会社員", genre: "教育", strengthLink: "営業経験" },
    target: {
      audience: "30代の会社員",
      ageRange: "30-39",
      situation: "残業が多い",
      pains: "時間が無い",
      desires: "月5万円",
      currentPosition: "未経験",
      idealState: "毎月納品",
    },
    concept: {
      whoFor: "忙しい会社員に",
      whatOffer: "書き方講座を",
      howMethod: "動画で",
      outcome: "初受注へ",
      differentiation: "営業目線",
      positioning: null,
    },
    offer: {
      freeContent: "ブログ記事",
      frontProduct: "PDF",
      mainProduct: "講座",
      backendCandidates: "個別相談",
      productFormat: "動画",
      priceCandidates: "980円 / 29800円",
    },
    acquisition: {
      methods: "SEOとX",
      seo: "長文記事",
      sns: "毎日投稿",
      content: "事例",
      freeOffer: "チェックリスト",
      other: null,
    },
    media: [
      { mediumKey: "x", usage: "use" },
      { mediumKey: "note", usage: "use" },
      { mediumKey: "youtube", usage: "skip" },
    ],
    funnel: [
      { nodeId: `fn_b${ids}`, orderIndex: 1, channelKey: "blog", label: "記事" },
      { nodeId: `fn_a${ids}`, orderIndex: 0, channelKey: "sns", label: "X投稿" },
      { nodeId: `fn_c${ids}`, orderIndex: 2, channelKey: "email", label: "メルマガ登録" },
    ],
    roadmap: [
      {
        stepId: `rs_c${ids}`,
        title: "講座を売る",
        description: null,
        orderIndex: 2,
        status: "not_started",
        completedAt: null,
        notes: null,
        dependsOn: [`rs_b${ids}`, `rs_a${ids}`],
      },
      {
        stepId: `rs_a${ids}`,
        title: "テーマを決める",
        description: "まず一つに絞る",
        orderIndex: 0,
        status: "completed",
        completedAt: "2025-01-20T08:00:00.000Z",
        notes: "済",
        dependsOn: [],
      },
      {
        stepId: `rs_b${ids}`,
        title: "記事を10本書く",
        description: null,
        orderIndex: 1,
        status: "in_progress",
        completedAt: null,
        notes: null,
        dependsOn: [`rs_a${ids}`],
      },
    ],
    unresolved: [
      {
        itemId: `uq_2${ids}`,
        question: "価格は妥当か",
        section: "offer",
        createdAt: FIXTURE_CREATED_AT,
      },
      {
        itemId: `uq_1${ids}`,
        question: "名前をどうするか",
        section: null,
        createdAt: FIXTURE_CREATED_AT,
      },
    ],
    certainties: [
      { section: "theme", fieldKey: "theme", certainty: "confirmed" },
      { section: "target", fieldKey: "pains", certainty: "hypothesis" },
      { section: "media", fieldKey: "note", certainty: "confirmed" },
      { section: "roadmap", fieldKey: "structure", certainty: "hypothesis" },
      { section: "current_state", fieldKey: "experience", certainty: "unknown" },
    ],
  };
}

/** The full design as the rules make it; `ids` keeps child row ids apart between designs. */
export function fullDesign(designId: string, companyId: string, ids = ""): BusinessDesign {
  const empty = createEmptyBusinessDesign(designId, companyId, FIXTURE_CREATED_AT);
  return applyBusinessDesignPatch(empty, fullDesignPatch(ids), FIXTURE_UPDATED_AT);
}

/** Asserts that `run` breaks a rule with exactly `message`. */
export function expectInvalid(run: () => unknown, message: string): void {
  let thrown: unknown;
  try {
    run();
  } catch (error) {
    thrown = error;
  }
  expect(thrown).toBeInstanceOf(BusinessDesignValidationError);
  expect((thrown as Error).message).toBe(message);
}
