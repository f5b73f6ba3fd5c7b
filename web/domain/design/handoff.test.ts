import { describe, expect, it } from "vitest";
import { createEmptyBusinessDesign } from "./design-values";
import { buildBusinessDesignHandoff } from "./handoff";
import { fullDesign, fullDesignPatch } from "../../test-support/design-fixture";

const GENERATED_AT = "2025-02-02T12:00:00.000Z";

const u = "unknown";
const patch = fullDesignPatch();

// The whole document of the fixture design, in the key order the owner sees it. Sections the
// hand-off copies as they are come from the fixture; the ordered lists are written out.
const EXPECTED_HANDOFF = {
  handoffVersion: 1,
  businessDesignSchemaVersion: 1,
  companyId: "cmp_known",
  designId: "bd_known",
  generatedAt: GENERATED_AT,
  businessTheme: patch.theme,
  target: patch.target,
  concept: patch.concept,
  offer: patch.offer,
  media: patch.media,
  acquisition: patch.acquisition,
  salesFunnel: [
    { nodeId: "fn_a", orderIndex: 0, channelKey: "sns", label: "X投稿" },
    { nodeId: "fn_b", orderIndex: 1, channelKey: "blog", label: "記事" },
    { nodeId: "fn_c", orderIndex: 2, channelKey: "email", label: "メルマガ登録" },
  ],
  zeroToOneRoadmap: [
    {
      stepId: "rs_a",
      title: "テーマを決める",
      description: "まず一つに絞る",
      orderIndex: 0,
      status: "completed",
      completedAt: "2025-01-20T08:00:00.000Z",
      notes: "済",
      dependsOn: [],
    },
    {
      stepId: "rs_b",
      title: "記事を10本書く",
      description: null,
      orderIndex: 1,
      status: "in_progress",
      completedAt: null,
      notes: null,
      dependsOn: ["rs_a"],
    },
    {
      stepId: "rs_c",
      title: "講座を売る",
      description: null,
      orderIndex: 2,
      status: "not_started",
      completedAt: null,
      notes: null,
      dependsOn: ["rs_b", "rs_a"],
    },
  ],
  factsHypothesesUnknown: {
    current_state: {
      experience: u,
      strengths: u,
      achievements: u,
      availableTime: u,
      existingMedia: u,
      existingProducts: u,
      revenueStatus: u,
    },
    theme: { theme: "confirmed", market: u, genre: u, strengthLink: u },
    target: {
      audience: u,
      ageRange: u,
      situation: u,
      pains: "hypothesis",
      desires: u,
      currentPosition: u,
      idealState: u,
    },
    concept: {
      whoFor: u,
      whatOffer: u,
      howMethod: u,
      outcome: u,
      differentiation: u,
      positioning: u,
    },
    offer: {
      freeContent: u,
      frontProduct: u,
      mainProduct: u,
      backendCandidates: u,
      productFormat: u,
      priceCandidates: u,
    },
    media: {
      wordpress_blog: u,
      note: "confirmed",
      substack: u,
      x: u,
      threads: u,
      instagram: u,
      youtube: u,
      email_newsletter: u,
      line: u,
      other: u,
    },
    acquisition: { methods: u, seo: u, sns: u, content: u, freeOffer: u, other: u },
    funnel: { structure: u },
    roadmap: { structure: "hypothesis" },
  },
  unresolvedQuestions: patch.unresolved,
};

describe("business design hand-off", () => {
  it("is the known document, key order included, without the current state", () => {
    const handoff = buildBusinessDesignHandoff(fullDesign("bd_known", "cmp_known"), GENERATED_AT);
    expect(JSON.stringify(handoff, null, 2)).toBe(JSON.stringify(EXPECTED_HANDOFF, null, 2));
  });

  it("is a copy: later edits of the design do not reach it", () => {
    const design = fullDesign("bd_known", "cmp_known");
    const handoff = buildBusinessDesignHandoff(design, GENERATED_AT);
    design.theme.theme = "changed";
    design.roadmap[2].dependsOn.push("rs_x");
    design.certainties.theme.market = "confirmed";
    expect(handoff.businessTheme.theme).toBe("副業ライティング");
    expect(handoff.zeroToOneRoadmap[2].dependsOn).toEqual(["rs_b", "rs_a"]);
    expect(handoff.factsHypothesesUnknown.theme.market).toBe("unknown");
  });

  it.each([
    ["schema version 0", 0, 1],
    ["a missing schema version", undefined, 1],
    ["schema version 2", 2, 2],
  ])("takes the design's schema version, 1 for %s", (_, schemaVersion, expected) => {
    const design = { ...createEmptyBusinessDesign("bd_1", "cmp_1", GENERATED_AT) };
    Object.assign(design, { schemaVersion });
    expect(buildBusinessDesignHandoff(design, GENERATED_AT).businessDesignSchemaVersion).toBe(
      expected,
    );
  });

  it.each([
    ["an empty company id", "", GENERATED_AT, "handoff requires company id"],
    ["a blank company id", " \u3000", GENERATED_AT, "handoff requires company id"],
    ["a missing time", "cmp_1", undefined, "handoff generatedAt must be ISO date-time"],
    ["a time that is no date", "cmp_1", "yesterday", "handoff generatedAt must be ISO date-time"],
  ])("refuses %s", (_, companyId, generatedAt, message) => {
    const design = { ...createEmptyBusinessDesign("bd_1", "cmp_1", GENERATED_AT), companyId };
    expect(() => buildBusinessDesignHandoff(design, generatedAt)).toThrow(message);
  });
});
