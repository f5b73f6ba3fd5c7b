import { newId, nowIso, storageStep } from "../shared";
import type { Company, CreateCompanyInput, UpdateCompanyInput } from "./company";
import { CompanyStorageError, CompanyValidationError } from "./errors";
import type { SqliteCompanyRepository } from "./sqlite-company-repository";
import { validateCreateCompanyInput, validateUpdateCompanyInput } from "./validation";

/** Reads, founds and edits the one company. */
export class CompanyService {
  constructor(readonly repo: SqliteCompanyRepository) {}

  /** The primary company, or null before one is founded. */
  getCompany(): Promise<Company | null> {
    return storageStep(CompanyStorageError, "Failed to load company profile", () =>
      this.repo.getPrimary(),
    );
  }

  async createCompany(input: CreateCompanyInput): Promise<Company> {
    const profile = validateCreateCompanyInput(input);
    // Check and insert are two host calls; the company page keeps its submit button disabled
    // while a request runs, and a second row, should one appear, is never the primary one.
    if (await this.getCompany()) {
      throw new CompanyValidationError(
        "A company already exists. Edit the existing profile instead.",
      );
    }
    const now = nowIso();
    const company: Company = {
      companyId: newId("cmp"),
      ...profile,
      createdAt: now,
      updatedAt: now,
      schemaVersion: 1,
    };
    return storageStep(CompanyStorageError, "Failed to save company profile", () =>
      this.repo.insert(company),
    );
  }

  async updateCompany(input: UpdateCompanyInput): Promise<Company> {
    const { companyId, ...profile } = validateUpdateCompanyInput(input);
    const stored = await storageStep(
      CompanyStorageError,
      "Failed to load company profile for update",
      () => this.repo.getById(companyId),
    );
    if (!stored) throw new CompanyValidationError("Company not found");
    const company: Company = { ...stored, ...profile, updatedAt: nowIso(), schemaVersion: 1 };
    return storageStep(CompanyStorageError, "Failed to update company profile", () =>
      this.repo.update(company),
    );
  }
}
