export * from "./agent";
export { AgentStorageError, AgentValidationError } from "./errors";
export {
  AGENT_TEXT_MAX,
  assertNoDangerousTools,
  checkAgentRecord,
  checkDepartment,
  checkRoleKey,
  checkSemanticVersion,
  LIST_ITEM_MAX,
  ROLE_KEY_MAX,
} from "./validation";
export {
  agentDefinitionHash,
  defaultAgentDefinition,
  firstDraftVersion,
  nextPatchVersion,
  normalizeAgentDefinition,
} from "./definition";
export { fieldsToSchema, parseContractFieldsJson, schemaToFields } from "./contract-fields";
export {
  insertAgentRow,
  insertVersionRow,
  SqliteAgentRepository,
  type ActivateVersionArgs,
  type AgentLookup,
  type AgentStateRead,
} from "./sqlite-agent-repository";
export { AgentService } from "./agent-service";
