import type { SqliteCompanyRepository } from "../company";
import { newId, nowIso, storageStep } from "../shared";
import {
  WIZARD_STEP_IDS,
  type BusinessDesign,
  type BusinessDesignHandoff,
  type BusinessDesignPatch,
  type Certainty,
  type CertaintySection,
} from "./business-design";
import { applyBusinessDesignPatch } from "./design-patch";
import { createEmptyBusinessDesign } from "./design-values";
import { BusinessDesignStorageError, BusinessDesignValidationError } from "./errors";
import { buildBusinessDesignHandoff } from "./handoff";
import type { SqliteBusinessDesignRepository } from "./sqlite-business-design-repository";
import {
  assertAiProposalCertainty,
  assertDesignBoundToCompany,
  validateCertaintyEntry,
} from "./validation";

export interface MarkCertaintyOptions {
  /** The mark comes from an AI proposal, which only the owner may confirm. */
  fromAiProposal?: boolean;
}

/**
 * The company's one business design: started once, saved by merging each wizard step into the
 * stored design, completed, and handed off to the HR diagnosis. Every save rewrites the whole
 * design in one batch; the last save wins.
 */
export class BusinessDesignService {
  constructor(
    readonly designs: SqliteBusinessDesignRepository,
    readonly companies: SqliteCompanyRepository,
  ) {}

  getForCompany(companyId: string): Promise<BusinessDesign | null> {
    return storageStep(BusinessDesignStorageError, "Failed to load business design", () =>
      this.designs.getByCompanyId(companyId),
    );
  }

  /** The company's design, created empty on the first call; later calls write nothing. */
  async startOrResume(companyId: string): Promise<BusinessDesign> {
    if (!(await this.companies.getById(companyId))) {
      throw new BusinessDesignValidationError("Company not found");
    }
    const existing = await this.getForCompany(companyId);
    if (existing) return existing;
    const design = createEmptyBusinessDesign(newId("bd"), companyId, nowIso());
    return storageStep(BusinessDesignStorageError, "Failed to create business design", () =>
      this.designs.insert(design),
    );
  }

  /**
   * `current` is the design as the caller last had it. While it is still the stored one, the
   * save is one batch that builds on it; otherwise (or without it) the stored design is read and
   * the patch applied to that, so the result is the same either way.
   */
  async saveProgress(
    designId: string,
    companyId: string,
    patch: BusinessDesignPatch,
    current?: BusinessDesign,
  ): Promise<BusinessDesign> {
    if (current?.designId === designId && current.companyId === companyId) {
      const design = applyBusinessDesignPatch(current, patch, nowIso());
      const saved = await storageStep(
        BusinessDesignStorageError,
        "Failed to save business design",
        () => this.designs.updateIfUnchanged(design, current.updatedAt),
      );
      if (saved) return saved;
    }
    const stored = await this.loadBound(designId, companyId);
    const design = applyBusinessDesignPatch(stored, patch, nowIso());
    return storageStep(BusinessDesignStorageError, "Failed to save business design", () =>
      this.designs.update(design),
    );
  }

  async markFieldCertainty(
    designId: string,
    companyId: string,
    section: CertaintySection,
    fieldKey: string,
    certainty: Certainty,
    options: MarkCertaintyOptions = {},
  ): Promise<BusinessDesign> {
    if (options.fromAiProposal) assertAiProposalCertainty(certainty);
    else validateCertaintyEntry(section, fieldKey, certainty);
    return this.saveProgress(designId, companyId, {
      certainties: [{ section, fieldKey, certainty }],
    });
  }

  /**
   * Completion asks nothing more: empty fields, unknown marks and open questions may remain.
   * `patch` carries what the last step still had to save, so completing is one save.
   */
  async complete(
    designId: string,
    companyId: string,
    patch: BusinessDesignPatch = {},
    current?: BusinessDesign,
  ): Promise<BusinessDesign> {
    return this.saveProgress(
      designId,
      companyId,
      { ...patch, status: "completed", wizardStepIndex: WIZARD_STEP_IDS.length - 1 },
      current,
    );
  }

  /** The hand-off document as of now; nothing is stored. */
  async generateHandoff(designId: string, companyId: string): Promise<BusinessDesignHandoff> {
    return buildBusinessDesignHandoff(await this.loadBound(designId, companyId), nowIso());
  }

  async loadBound(designId: string, companyId: string): Promise<BusinessDesign> {
    const design = await storageStep(
      BusinessDesignStorageError,
      "Failed to load business design",
      () => this.designs.getById(designId),
    );
    if (!design) throw new BusinessDesignValidationError("Business design not found");
    assertDesignBoundToCompany(design, companyId);
    return design;
  }
}
