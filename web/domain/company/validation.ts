import { optionalText, requiredText } from "../shared";
import type { Company, CreateCompanyInput, UpdateCompanyInput } from "./company";
import { CompanyValidationError } from "./errors";

export const COMPANY_TEXT_MAX = 120;
export const COMPANY_DESCRIPTION_MAX = 500;

type CompanyProfile = Pick<Company, "name" | "ownerDisplayName" | "description">;

// A required company field that is not text counts as missing, so it reads "is required".
function requiredField(value: unknown, label: string): string {
  const text = typeof value === "string" ? value : null;
  return requiredText(text, label, COMPANY_TEXT_MAX, CompanyValidationError);
}

function profile(input: { [field in keyof CompanyProfile]?: unknown }): CompanyProfile {
  return {
    name: requiredField(input.name, "company name"),
    ownerDisplayName: requiredField(input.ownerDisplayName, "owner display name"),
    description: optionalText(
      input.description,
      "description",
      COMPANY_DESCRIPTION_MAX,
      CompanyValidationError,
    ),
  };
}

/** The trimmed profile fields of a new company; throws CompanyValidationError. */
export function validateCreateCompanyInput(input: CreateCompanyInput): CompanyProfile {
  return profile(input);
}

/** The trimmed id and profile fields of an edit; throws CompanyValidationError. */
export function validateUpdateCompanyInput(
  input: UpdateCompanyInput,
): CompanyProfile & Pick<Company, "companyId"> {
  const companyId = requiredField(input.companyId, "company id");
  return { companyId, ...profile(input) };
}

/** Checks a record read from storage by the same rules as the ones written. */
export function checkCompanyRecord(value: unknown): Company {
  if (typeof value !== "object" || value === null || Array.isArray(value)) {
    throw new CompanyValidationError("invalid company record");
  }
  const record = value as Record<string, unknown>;
  const companyId = requiredField(record.companyId, "company id");
  const fields = profile(record);
  const { createdAt, updatedAt, schemaVersion } = record;
  if (typeof createdAt !== "string" || createdAt === "") {
    throw new CompanyValidationError("createdAt is required");
  }
  if (typeof updatedAt !== "string" || updatedAt === "") {
    throw new CompanyValidationError("updatedAt is required");
  }
  if (typeof schemaVersion !== "number" || !Number.isInteger(schemaVersion) || schemaVersion < 1) {
    throw new CompanyValidationError("schemaVersion is invalid");
  }
  return { companyId, ...fields, createdAt, updatedAt, schemaVersion };
}
