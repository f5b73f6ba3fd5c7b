// Companies stored directly: the service founds only one per database, and tests need several.
import type { SqliteCompanyRepository } from "../domain/company";
import { newId, nowIso } from "../domain/shared";
import type { ServiceRegistry } from "../infra/composition-root";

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

/** The page tests' shop, founded through the company service as the owner founds it. */
export async function foundShop(registry: ServiceRegistry): Promise<string> {
  const companies = await registry.getCompanyService();
  return (await companies.createCompany({ name: "青葉商店", ownerDisplayName: "青葉" })).companyId;
}
