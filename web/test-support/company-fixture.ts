// Companies stored directly: the service founds only one per database, and tests need several.
import type { SqliteCompanyRepository } from "../domain/company";
import { newId, nowIso } from "../domain/shared";

/** A company row of its own, so one test's agents and workflows never meet another's. */
export async function foundCompany(companies: SqliteCompanyRepository): Promise<string> {
  const now = nowIso();
  const company = await companies.insert({
    companyId: newId("cmp"),
    name: "Wren Works",
    ownerDisplayName: "Aki",
    description: null,
    createdAt: now,
    updatedAt: now,
    schemaVersion: 1,
  });
  return company.companyId;
}
