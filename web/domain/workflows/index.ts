export * from "./workflow";
export { WorkflowStorageError, WorkflowValidationError } from "./errors";
export {
  defaultWorkflowDefinition,
  normalizeWorkflowDefinition,
  workflowDefinitionHash,
} from "./definition";
export {
  approvalInputSchema,
  approvalOutputSchema,
  propertyTypeOf,
  resolveNodeSchemas,
  schemaPropertyKeys,
  schemaRequiredKeys,
  typesCompatible,
  type PropertyType,
} from "./node-schemas";
export { validateWorkflowGraph } from "./graph-validation";
export {
  buildWorkflowPreview,
  checkAgentPin,
  overallPinStatus,
  pinsFromDefinition,
  samePinSet,
  type PinnedAgent,
  type PinnedAgentVersion,
} from "./pins";
export { checkWorkflowRecord } from "./records";
export {
  SqliteWorkflowRepository,
  type ActivateWorkflowVersionArgs,
  type WorkflowWithActiveVersion,
} from "./sqlite-workflow-repository";
export {
  WorkflowService,
  type AgentPinSource,
  type CreateWorkflowDraftInput,
  type EditWorkflowDraftPatch,
  type FullValidation,
  type ListedWorkflow,
  type WorkflowListStatus,
} from "./workflow-service";
