// The draft form of the agent detail page: a definition shown as editable texts, and read back.
import {
  fieldsToSchema,
  schemaToFields,
  type AgentDefinition,
  type AgentDraftPatch,
  type ContractField,
  type Department,
} from "../../domain/agents";
import { trimText } from "../../domain/shared";

export interface AgentForm {
  displayName: string;
  name: string;
  department: Department;
  role: string;
  purpose: string;
  responsibilities: string;
  instructions: string;
  skills: string;
  knowledgeRefs: string;
  toolPermissions: string;
  qualityRules: string;
  evaluationMetrics: string;
  inputFields: ContractField[];
  outputFields: ContractField[];
}

const pieces = (text: string, separator: RegExp) =>
  text
    .split(separator)
    .map((piece) => trimText(piece))
    .filter((piece) => piece !== "");

/** One item per line, with or without a carriage return before the line feed. */
export const splitLines = (text: string) => pieces(text, /\r?\n/);
/** One item per comma, the Arabic comma included. */
export const splitCommas = (text: string) => pieces(text, /[,\u060C]/);

export function formFromDefinition(definition: AgentDefinition, displayName: string): AgentForm {
  return {
    displayName,
    name: definition.name,
    department: definition.department,
    role: definition.role,
    purpose: definition.purpose,
    responsibilities: definition.responsibilities.join("\n"),
    instructions: definition.instructions,
    skills: definition.skills.join(", "),
    knowledgeRefs: definition.knowledgeRefs.join(", "),
    toolPermissions: definition.toolPermissions.join(", "),
    qualityRules: definition.qualityRules.join("\n"),
    evaluationMetrics: definition.evaluationMetrics.join(", "),
    inputFields: schemaToFields(definition.inputSchema),
    outputFields: schemaToFields(definition.outputSchema),
  };
}

export function patchFromForm(form: AgentForm): AgentDraftPatch {
  return {
    displayName: form.displayName,
    name: form.name,
    department: form.department,
    role: form.role,
    purpose: form.purpose,
    responsibilities: splitLines(form.responsibilities),
    instructions: form.instructions,
    skills: splitCommas(form.skills),
    knowledgeRefs: splitCommas(form.knowledgeRefs),
    toolPermissions: splitCommas(form.toolPermissions),
    qualityRules: splitLines(form.qualityRules),
    evaluationMetrics: splitCommas(form.evaluationMetrics),
    inputSchema: fieldsToSchema(form.inputFields),
    outputSchema: fieldsToSchema(form.outputFields),
  };
}
