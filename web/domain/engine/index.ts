export {
  MappingRuntimeError,
  PreflightError,
  TaskEngineError,
  ValidationRuntimeError,
} from "./engine-errors";
export { validateAgainstSchema, type SchemaViolation } from "./schema-validator";
