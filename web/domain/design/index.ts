export * from "./business-design";
export { BusinessDesignStorageError, BusinessDesignValidationError } from "./errors";
export {
  assertAiProposalCertainty,
  assertDesignBoundToCompany,
  DESIGN_ID_MAX,
  DESIGN_TEXT_MAX,
  normalizeSection,
  validateCertaintyEntry,
  validateDesignStatus,
  validateFunnel,
  validateMediaList,
  validateUnresolvedList,
  validateWizardStepIndex,
} from "./validation";
export { validateRoadmap } from "./roadmap";
export {
  certaintyMatrix,
  createEmptyBusinessDesign,
  defaultMediaChoices,
  emptyCertaintyMap,
  sectionMarkedUnknown,
  wizardProgress,
  type WizardProgress,
} from "./design-values";
export { applyBusinessDesignPatch } from "./design-patch";
export { buildBusinessDesignHandoff } from "./handoff";
export { SqliteBusinessDesignRepository } from "./sqlite-business-design-repository";
export { BusinessDesignService, type MarkCertaintyOptions } from "./business-design-service";
