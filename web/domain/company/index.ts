export type { Company, CreateCompanyInput, UpdateCompanyInput } from "./company";
export { CompanyStorageError, CompanyValidationError } from "./errors";
export {
  checkCompanyRecord,
  COMPANY_DESCRIPTION_MAX,
  COMPANY_TEXT_MAX,
  validateCreateCompanyInput,
  validateUpdateCompanyInput,
} from "./validation";
export { COMPANY_DB, SqliteCompanyRepository } from "./sqlite-company-repository";
export { CompanyService } from "./company-service";
