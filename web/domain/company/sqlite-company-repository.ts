import type { AppSqlClient, Row } from "../shared";
import type { Company } from "./company";
import { checkCompanyRecord } from "./validation";

/** The database the page opens through the host SQL service. */
export const COMPANY_DB = "sqlite:wrenmoor_company.db";

const COLUMNS =
  "company_id, name, owner_display_name, description, created_at, updated_at, schema_version";

function toCompany(row: Row): Company {
  return checkCompanyRecord({
    companyId: row.company_id,
    name: row.name,
    ownerDisplayName: row.owner_display_name,
    description: row.description,
    createdAt: row.created_at,
    updatedAt: row.updated_at,
    schemaVersion: row.schema_version,
  });
}

/** Maps `companies` rows; every row read passes the record check. */
export class SqliteCompanyRepository {
  constructor(readonly db: AppSqlClient) {}

  /** The earliest-created company; the id breaks a tie so the choice is stable. */
  async getPrimary(): Promise<Company | null> {
    const rows = await this.db.select(
      `SELECT ${COLUMNS} FROM companies ORDER BY created_at ASC, company_id ASC LIMIT 1`,
    );
    return rows.length > 0 ? toCompany(rows[0]) : null;
  }

  async getById(companyId: string): Promise<Company | null> {
    const rows = await this.db.select(
      `SELECT ${COLUMNS} FROM companies WHERE company_id = $1 LIMIT 1`,
      [companyId],
    );
    return rows.length > 0 ? toCompany(rows[0]) : null;
  }

  async insert(company: Company): Promise<Company> {
    await this.db.execute(
      `INSERT INTO companies (${COLUMNS}) VALUES ($1, $2, $3, $4, $5, $6, $7)`,
      [
        company.companyId,
        company.name,
        company.ownerDisplayName,
        company.description,
        company.createdAt,
        company.updatedAt,
        company.schemaVersion,
      ],
    );
    const stored = await this.getById(company.companyId);
    if (!stored) throw new Error("Insert succeeded but company could not be reloaded");
    return stored;
  }

  async update(company: Company): Promise<Company> {
    const { rowsAffected } = await this.db.execute(
      "UPDATE companies SET name = $1, owner_display_name = $2, description = $3, updated_at = $4, schema_version = $5 WHERE company_id = $6",
      [
        company.name,
        company.ownerDisplayName,
        company.description,
        company.updatedAt,
        company.schemaVersion,
        company.companyId,
      ],
    );
    if (rowsAffected === 0) throw new Error("No company row updated");
    const stored = await this.getById(company.companyId);
    if (!stored) throw new Error("Update succeeded but company could not be reloaded");
    return stored;
  }
}
