import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { hostPerFile } from "../../test-support/host";
import { connectAppDatabase } from "../../infra/app-database";
import { createHostSqlClient } from "../../infra/sql-client";
import { HostDatabase } from "../../infra/host-database";
import type { AppSqlClient } from "../shared";
import {
  checkCompanyRecord,
  CompanyService,
  CompanyStorageError,
  CompanyValidationError,
  SqliteCompanyRepository,
  validateCreateCompanyInput,
  validateUpdateCompanyInput,
  type CreateCompanyInput,
} from ".";

// 60 emoji are 120 UTF-16 code units but only 60 code points.
const units120 = "😀".repeat(60);
const valid = { name: "Wren Works", ownerDisplayName: "Aki", description: null };

describe("company validation", () => {
  it.each([
    [
      "trims ASCII and ideographic blanks and line breaks",
      {
        name: "\u3000 Wren Works\r\n",
        ownerDisplayName: "\tAki\u3000",
        description: "\n 説明 \u3000",
      },
      { name: "Wren Works", ownerDisplayName: "Aki", description: "説明" },
    ],
    [
      "accepts 120 UTF-16 units after trimming",
      { name: ` ${units120} `, ownerDisplayName: "A".repeat(120), description: "d".repeat(500) },
      { name: units120, ownerDisplayName: "A".repeat(120), description: "d".repeat(500) },
    ],
    [
      "stores a blank description as null",
      { ...valid, description: " \u3000\n" },
      { name: "Wren Works", ownerDisplayName: "Aki", description: null },
    ],
    [
      "treats an absent description as null",
      { name: "Wren Works", ownerDisplayName: "Aki" },
      { name: "Wren Works", ownerDisplayName: "Aki", description: null },
    ],
  ])("%s", (_rule, input, profile) => {
    expect(validateCreateCompanyInput(input)).toEqual(profile);
  });

  it.each([
    ["a blank name", { ...valid, name: "\u3000\n " }, "company name is required"],
    ["a name that is not text", { ...valid, name: 7 }, "company name is required"],
    [
      "a name of 121 UTF-16 units",
      { ...valid, name: `${units120}a` },
      "company name must be at most 120 characters",
    ],
    ["an absent owner display name", { name: "Wren" }, "owner display name is required"],
    [
      "an owner display name of 121 units",
      { ...valid, ownerDisplayName: "A".repeat(121) },
      "owner display name must be at most 120 characters",
    ],
    [
      "a description of 501 units",
      { ...valid, description: "d".repeat(501) },
      "description must be at most 500 characters",
    ],
    [
      "a description that is a number",
      { ...valid, description: 5 },
      "description must be a string",
    ],
  ])("refuses %s", (_case, input, message) => {
    const attempt = () => validateCreateCompanyInput(input as unknown as CreateCompanyInput);
    expect(attempt).toThrow(new CompanyValidationError(message));
    expect(attempt).toThrow(CompanyValidationError);
  });

  it("checks the company id of an edit first", () => {
    expect(() => validateUpdateCompanyInput({ ...valid, companyId: " ", name: "" })).toThrow(
      "company id is required",
    );
  });

  const stored = {
    companyId: "cmp_1",
    ...valid,
    createdAt: "2025-01-01T00:00:00.000Z",
    updatedAt: "2025-01-01T00:00:00.000Z",
    schemaVersion: 1,
  };

  it.each([
    ["null", null, "invalid company record"],
    ["an array", [], "invalid company record"],
    ["a blank company id", { ...stored, companyId: "" }, "company id is required"],
    ["an empty createdAt", { ...stored, createdAt: "" }, "createdAt is required"],
    ["a missing updatedAt", { ...stored, updatedAt: undefined }, "updatedAt is required"],
    ["schemaVersion 0", { ...stored, schemaVersion: 0 }, "schemaVersion is invalid"],
    ["a fractional schemaVersion", { ...stored, schemaVersion: 1.5 }, "schemaVersion is invalid"],
    ["a schemaVersion as text", { ...stored, schemaVersion: "1" }, "schemaVersion is invalid"],
  ])("the record check refuses %s", (_case, record, message) => {
    expect(() => checkCompanyRecord(record)).toThrow(new CompanyValidationError(message));
  });
});

describe("CompanyService", () => {
  const host = hostPerFile();
  let db: AppSqlClient;
  let service: CompanyService;

  beforeAll(async () => {
    db = await connectAppDatabase(host().invoke);
  });

  beforeEach(async () => {
    await db.execute("DELETE FROM companies");
    service = new CompanyService(new SqliteCompanyRepository(db));
  });

  afterEach(() => {
    vi.useRealTimers();
  });

  const count = async () => (await db.select("SELECT company_id FROM companies")).length;

  it("has no company before one is founded", async () => {
    expect(await service.getCompany()).toBeNull();
  });

  it("founds one company with trimmed fields and reads it back", async () => {
    const created = await service.createCompany({
      name: "\u3000Wren Works ",
      ownerDisplayName: "\nAki",
      description: " \u3000 ",
    });
    expect(created).toEqual({
      companyId: expect.stringMatching(/^cmp_[0-9a-f-]{36}$/),
      name: "Wren Works",
      ownerDisplayName: "Aki",
      description: null,
      createdAt: created.updatedAt,
      updatedAt: expect.stringMatching(/Z$/),
      schemaVersion: 1,
    });
    expect(await db.select("SELECT description, schema_version FROM companies")).toEqual([
      { description: null, schema_version: 1 },
    ]);
    expect(await new CompanyService(new SqliteCompanyRepository(db)).getCompany()).toEqual(created);
  });

  it.each([
    ["a second company", valid, "A company already exists. Edit the existing profile instead."],
    ["an invalid one", { ...valid, name: " " }, "company name is required"],
  ])("refuses %s and writes nothing", async (_case, input, message) => {
    const first = await service.createCompany({ ...valid, name: "First" });
    await expect(service.createCompany(input)).rejects.toThrow(new CompanyValidationError(message));
    expect(await count()).toBe(1);
    expect(await service.getCompany()).toEqual(first);
  });

  it("renames: keeps id and creation time, advances updatedAt, stores schema version 1", async () => {
    vi.useFakeTimers({ toFake: ["Date"] });
    vi.setSystemTime(new Date("2025-03-01T08:00:00.000Z"));
    const created = await service.createCompany(valid);
    await db.execute("UPDATE companies SET schema_version = 2");
    vi.setSystemTime(new Date("2025-03-02T09:30:00.000Z"));

    const renamed = await service.updateCompany({
      companyId: ` ${created.companyId} `,
      name: " Wren Studio ",
      ownerDisplayName: "Aki",
      description: "記事を書く",
    });
    expect(renamed).toEqual({
      ...created,
      name: "Wren Studio",
      description: "記事を書く",
      updatedAt: "2025-03-02T09:30:00.000Z",
      createdAt: "2025-03-01T08:00:00.000Z",
      schemaVersion: 1,
    });
    expect(await service.getCompany()).toEqual(renamed);
  });

  it("refuses to edit an unknown company", async () => {
    await expect(service.updateCompany({ ...valid, companyId: "cmp_missing" })).rejects.toThrow(
      new CompanyValidationError("Company not found"),
    );
  });

  /** A row written past the service, as a race or an older build could leave it. */
  const storeRow = (companyId: string, createdAt: string, schemaVersion = 1) =>
    db.execute(
      "INSERT INTO companies (company_id, name, owner_display_name, description, created_at, updated_at, schema_version) VALUES ($1, 'Wren', 'Aki', NULL, $2, $2, $3)",
      [companyId, createdAt, schemaVersion],
    );

  it("reads the earliest created row as the company, the id breaking a tie", async () => {
    // Inserted latest first, so neither insertion order nor the tie's order picks the answer.
    await storeRow("cmp_b", "2025-01-02T00:00:00.000Z");
    await storeRow("cmp_c", "2025-01-01T00:00:00.000Z");
    await storeRow("cmp_a", "2025-01-01T00:00:00.000Z");
    expect(await service.getCompany()).toMatchObject({ companyId: "cmp_a" });
  });

  it("reports a stored row that breaks a rule as a storage failure caused by the record check", async () => {
    await storeRow("cmp_bad", "2025-01-01T00:00:00.000Z", 0);
    const failure = await service.getCompany().catch((error: unknown) => error);
    expect(failure).toBeInstanceOf(CompanyStorageError);
    expect(failure).toMatchObject({
      name: "CompanyStorageError",
      code: "STORAGE_ERROR",
      message: "Failed to load company profile",
      cause: new CompanyValidationError("schemaVersion is invalid"),
    });
  });

  describe("wraps what the database refuses", () => {
    const refuse = (event: string) =>
      `CREATE TRIGGER refuse_company_${event.toLowerCase()} BEFORE ${event} ON companies BEGIN SELECT RAISE(ABORT, 'refused by test'); END`;

    afterEach(async () => {
      await db.execute("DROP TRIGGER IF EXISTS refuse_company_insert");
      await db.execute("DROP TRIGGER IF EXISTS refuse_company_update");
    });

    it("on insert", async () => {
      await db.execute(refuse("INSERT"));
      const failure = await service.createCompany(valid).catch((error: unknown) => error);
      expect(failure).toMatchObject({
        name: "CompanyStorageError",
        message: "Failed to save company profile",
        cause: expect.stringContaining("refused by test"),
      });
      expect(await count()).toBe(0);
    });

    it("on update", async () => {
      const created = await service.createCompany(valid);
      await db.execute(refuse("UPDATE"));
      const failure = await service
        .updateCompany({ ...valid, companyId: created.companyId, name: "Renamed" })
        .catch((error: unknown) => error);
      expect(failure).toMatchObject({
        name: "CompanyStorageError",
        message: "Failed to update company profile",
        cause: expect.stringContaining("refused by test"),
      });
      expect(await service.getCompany()).toEqual(created);
    });

    it.each([
      [
        "reading the company",
        (s: CompanyService) => s.getCompany(),
        "Failed to load company profile",
      ],
      [
        "loading it for an edit",
        (s: CompanyService) => s.updateCompany({ ...valid, companyId: "cmp_1" }),
        "Failed to load company profile for update",
      ],
    ])("when %s fails", async (_step, call, message) => {
      const unloaded = createHostSqlClient(
        HostDatabase.get("sqlite:unloaded.db", host().invoke),
        host().invoke,
      );
      const failure = await call(new CompanyService(new SqliteCompanyRepository(unloaded))).catch(
        (error: unknown) => error,
      );
      expect(failure).toMatchObject({
        name: "CompanyStorageError",
        message,
        cause: "database sqlite:unloaded.db is not loaded",
      });
    });
  });
});
