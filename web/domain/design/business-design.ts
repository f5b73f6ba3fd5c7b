// The business design record and its fixed vocabularies. Where a list is iterated (wizard steps,
// certainty sections, field keys, media), its order here is the order shown and stored.

export const DESIGN_STATUSES = ["draft", "in_progress", "completed"] as const;
export type DesignStatus = (typeof DESIGN_STATUSES)[number];

export const CERTAINTY_VALUES = ["confirmed", "hypothesis", "unknown"] as const;
export type Certainty = (typeof CERTAINTY_VALUES)[number];

export const ROADMAP_STEP_STATUSES = [
  "not_started",
  "in_progress",
  "blocked",
  "completed",
] as const;
export type RoadmapStepStatus = (typeof ROADMAP_STEP_STATUSES)[number];

export const MEDIA_USAGES = ["use", "skip", "undecided"] as const;
export type MediaUsage = (typeof MEDIA_USAGES)[number];

export const MEDIUM_KEYS = [
  "wordpress_blog",
  "note",
  "substack",
  "x",
  "threads",
  "instagram",
  "youtube",
  "email_newsletter",
  "line",
  "other",
] as const;
export type MediumKey = (typeof MEDIUM_KEYS)[number];

export const WIZARD_STEP_IDS = [
  "current_state",
  "theme",
  "target",
  "concept",
  "offer",
  "media",
  "acquisition",
  "funnel",
  "roadmap",
  "review",
] as const;
export type WizardStepId = (typeof WIZARD_STEP_IDS)[number];

/** Every wizard step but the review carries certainty marks. */
export const CERTAINTY_SECTIONS = WIZARD_STEP_IDS.filter(
  (step): step is Exclude<WizardStepId, "review"> => step !== "review",
);
export type CertaintySection = (typeof CERTAINTY_SECTIONS)[number];

/** The field keys that can carry a certainty, per section. */
export const SECTION_FIELD_KEYS = {
  current_state: [
    "experience",
    "strengths",
    "achievements",
    "availableTime",
    "existingMedia",
    "existingProducts",
    "revenueStatus",
  ],
  theme: ["theme", "market", "genre", "strengthLink"],
  target: [
    "audience",
    "ageRange",
    "situation",
    "pains",
    "desires",
    "currentPosition",
    "idealState",
  ],
  concept: ["whoFor", "whatOffer", "howMethod", "outcome", "differentiation", "positioning"],
  offer: [
    "freeContent",
    "frontProduct",
    "mainProduct",
    "backendCandidates",
    "productFormat",
    "priceCandidates",
  ],
  media: MEDIUM_KEYS,
  acquisition: ["methods", "seo", "sns", "content", "freeOffer", "other"],
  funnel: ["structure"],
  roadmap: ["structure"],
} as const satisfies Record<CertaintySection, readonly string[]>;

/** The six sections made of free-text fields, by section id, with the design field that holds each. */
export const TEXT_SECTION_FIELDS = {
  current_state: "currentState",
  theme: "theme",
  target: "target",
  concept: "concept",
  offer: "offer",
  acquisition: "acquisition",
} as const;
export type TextSectionId = keyof typeof TEXT_SECTION_FIELDS;
export const TEXT_SECTION_IDS = Object.keys(TEXT_SECTION_FIELDS) as TextSectionId[];
export type TextSectionField = (typeof TEXT_SECTION_FIELDS)[TextSectionId];

type TextSectionFieldKey = (typeof SECTION_FIELD_KEYS)[TextSectionId][number];

/**
 * The column that holds each free-text field in its section's table. Messages name a field by
 * its column read with blanks: `available_time` is "available time".
 */
export const TEXT_FIELD_COLUMNS = {
  experience: "experience",
  strengths: "strengths",
  achievements: "achievements",
  availableTime: "available_time",
  existingMedia: "existing_media",
  existingProducts: "existing_products",
  revenueStatus: "revenue_status",
  theme: "theme",
  market: "market",
  genre: "genre",
  strengthLink: "strength_link",
  audience: "audience",
  ageRange: "age_range",
  situation: "situation",
  pains: "pains",
  desires: "desires",
  currentPosition: "current_position",
  idealState: "ideal_state",
  whoFor: "who_for",
  whatOffer: "what_offer",
  howMethod: "how_method",
  outcome: "outcome",
  differentiation: "differentiation",
  positioning: "positioning",
  freeContent: "free_content",
  frontProduct: "front_product",
  mainProduct: "main_product",
  backendCandidates: "backend_candidates",
  productFormat: "product_format",
  priceCandidates: "price_candidates",
  methods: "methods",
  seo: "seo",
  sns: "sns",
  content: "content",
  freeOffer: "free_offer",
  other: "other",
} as const satisfies Record<TextSectionFieldKey, string>;

export type TextSection<Id extends TextSectionId> = {
  [Key in (typeof SECTION_FIELD_KEYS)[Id][number]]: string | null;
};
export type CurrentStateSection = TextSection<"current_state">;
export type ThemeSection = TextSection<"theme">;
export type TargetSection = TextSection<"target">;
export type ConceptSection = TextSection<"concept">;
export type OfferSection = TextSection<"offer">;
export type AcquisitionSection = TextSection<"acquisition">;

export interface MediaChoice {
  mediumKey: MediumKey;
  usage: MediaUsage;
}

export interface FunnelNode {
  nodeId: string;
  orderIndex: number;
  channelKey: string;
  label: string;
}

export interface RoadmapStep {
  stepId: string;
  title: string;
  description: string | null;
  orderIndex: number;
  status: RoadmapStepStatus;
  completedAt: string | null;
  notes: string | null;
  dependsOn: string[];
}

export interface UnresolvedQuestion {
  itemId: string;
  question: string;
  section: CertaintySection | null;
  createdAt: string;
}

/** Sparse: a field without an entry counts as `unknown`. Entries keep the order they were set. */
export type CertaintyMap = Record<CertaintySection, Record<string, Certainty>>;

export interface CertaintyEntry {
  section: CertaintySection;
  fieldKey: string;
  certainty: Certainty;
}

export interface BusinessDesign {
  designId: string;
  companyId: string;
  status: DesignStatus;
  wizardStepIndex: number;
  schemaVersion: number;
  createdAt: string;
  updatedAt: string;
  currentState: CurrentStateSection;
  theme: ThemeSection;
  target: TargetSection;
  concept: ConceptSection;
  offer: OfferSection;
  acquisition: AcquisitionSection;
  media: MediaChoice[];
  funnel: FunnelNode[];
  roadmap: RoadmapStep[];
  certainties: CertaintyMap;
  unresolved: UnresolvedQuestion[];
}

/** A save of the wizard: sections merge field by field, lists replace, certainties apply in order. */
export interface BusinessDesignPatch {
  status?: DesignStatus;
  wizardStepIndex?: number;
  currentState?: Partial<CurrentStateSection>;
  theme?: Partial<ThemeSection>;
  target?: Partial<TargetSection>;
  concept?: Partial<ConceptSection>;
  offer?: Partial<OfferSection>;
  acquisition?: Partial<AcquisitionSection>;
  media?: MediaChoice[];
  funnel?: FunnelNode[];
  roadmap?: RoadmapStep[];
  unresolved?: UnresolvedQuestion[];
  certainties?: CertaintyEntry[];
}

/** The document handed to the HR diagnosis; its key order is also the order shown to the owner. */
export interface BusinessDesignHandoff {
  handoffVersion: 1;
  businessDesignSchemaVersion: number;
  companyId: string;
  designId: string;
  generatedAt: string;
  businessTheme: ThemeSection;
  target: TargetSection;
  concept: ConceptSection;
  offer: OfferSection;
  media: MediaChoice[];
  acquisition: AcquisitionSection;
  salesFunnel: FunnelNode[];
  zeroToOneRoadmap: RoadmapStep[];
  factsHypothesesUnknown: CertaintyMap;
  unresolvedQuestions: UnresolvedQuestion[];
}
