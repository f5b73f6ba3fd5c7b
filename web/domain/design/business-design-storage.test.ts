// Against the real host: the design's thirteen tables, its batches and their rollback.
import { beforeAll, describe, expect, it } from "vitest";
import { SqliteCompanyRepository } from "../company";
import { newId, nowIso, type AppSqlClient } from "../shared";
import { connectAppDatabase } from "../../infra/app-database";
import { foundCompany } from "../../test-support/company-fixture";
import { hostPerFile, wavingInvoke } from "../../test-support/host";
import type { BusinessDesign, BusinessDesignPatch } from "./business-design";
import { BusinessDesignService } from "./business-design-service";
import { createEmptyBusinessDesign } from "./design-values";
import { BusinessDesignStorageError, BusinessDesignValidationError } from "./errors";
import { SqliteBusinessDesignRepository } from "./sqlite-business-design-repository";
import { fullDesign, fullDesignPatch } from "../../test-support/design-fixture";

const host = hostPerFile();
let db: AppSqlClient;
let designs: SqliteBusinessDesignRepository;
let service: BusinessDesignService;

beforeAll(async () => {
  db = await connectAppDatabase(host().invoke);
  designs = new SqliteBusinessDesignRepository(db);
  service = new BusinessDesignService(designs, new SqliteCompanyRepository(db));
});

const newCompany = () => foundCompany(new SqliteCompanyRepository(db));

/** A company with its full design stored; child row ids are unique to this design. */
async function storedFullDesign(): Promise<BusinessDesign> {
  const companyId = await newCompany();
  const designId = newId("bd");
  return designs.insert(fullDesign(designId, companyId, `_${designId}`));
}

const CHILD_TABLES = [
  "bd_current_state",
  "bd_theme",
  "bd_target",
  "bd_concept",
  "bd_offer",
  "bd_acquisition",
  "bd_media",
  "bd_funnel_nodes",
  "bd_roadmap_steps",
  "bd_field_certainty",
  "bd_unresolved",
];

async function childRowCounts(design: BusinessDesign): Promise<Record<string, number>> {
  const counts: Record<string, number> = {};
  for (const table of CHILD_TABLES) {
    const [row] = await db.select(`SELECT COUNT(*) AS n FROM ${table} WHERE design_id = $1`, [
      design.designId,
    ]);
    counts[table] = Number(row.n);
  }
  const stepIds = design.roadmap.map((step) => step.stepId);
  const [deps] = await db.select(
    `SELECT COUNT(*) AS n FROM bd_roadmap_deps WHERE step_id IN (${stepIds.map((_, i) => `$${i + 1}`).join(", ")})`,
    stepIds,
  );
  counts.bd_roadmap_deps = Number(deps.n);
  return counts;
}

describe("business design repository", () => {
  it("reads a full design back exactly as it was written, list orders included", async () => {
    const companyId = await newCompany();
    const designId = newId("bd");
    const inserted = await designs.insert(createEmptyBusinessDesign(designId, companyId, nowIso()));
    const design = fullDesign(designId, companyId, `_${designId}`);
    design.createdAt = inserted.createdAt;

    expect(await designs.update(design)).toEqual(design);
    const reread = await designs.getById(designId);
    expect(reread).toEqual(design);
    expect(reread!.media.map((m) => m.mediumKey)).toEqual(["x", "note", "youtube"]);
    expect(reread!.unresolved.map((q) => q.itemId)).toEqual([
      `uq_2_${designId}`,
      `uq_1_${designId}`,
    ]);
    expect(Object.keys(reread!.certainties.theme)).toEqual(["theme"]);
  });

  it("reads the company's oldest design in one wave of selects, equal to its read by id", async () => {
    const older = await storedFullDesign();
    await designs.insert(
      createEmptyBusinessDesign(newId("bd"), older.companyId, "2999-01-01T00:00:00.000Z"),
    );
    const waving = wavingInvoke(host().invoke);
    const reader = new SqliteBusinessDesignRepository(await connectAppDatabase(waving.invoke));
    waving.waves.length = 0;
    const read = await reader.getByCompanyId(older.companyId);
    expect(waving.waves).toHaveLength(1);
    expect(read).toEqual(await designs.getById(older.designId));
    expect(await reader.getByCompanyId("cmp_none")).toBeNull();
  });

  it("writes the same full design through insert", async () => {
    const companyId = await newCompany();
    const design = fullDesign(newId("bd"), companyId, "_insert");
    expect(await designs.insert(design)).toEqual(design);
  });

  it.each<[string, (design: BusinessDesign, other: BusinessDesign) => BusinessDesign]>([
    [
      "a question id used twice",
      (design) => ({ ...design, unresolved: [design.unresolved[0], design.unresolved[0]] }),
    ],
    [
      "a roadmap step id taken by another design",
      (design, other) => ({
        ...design,
        theme: { ...design.theme, theme: "lost" },
        roadmap: [{ ...design.roadmap[0], stepId: other.roadmap[0].stepId }],
      }),
    ],
    [
      "a funnel node id taken by another design",
      (design, other) => ({
        ...design,
        funnel: [{ ...design.funnel[0], nodeId: other.funnel[0].nodeId }],
      }),
    ],
    [
      "a company the design does not belong to",
      (design, other) => ({ ...design, companyId: other.companyId, funnel: [] }),
    ],
  ])("leaves the stored design as it was when the batch fails on %s", async (_, breakDesign) => {
    const design = await storedFullDesign();
    const other = await storedFullDesign();
    const before = await childRowCounts(design);
    const broken = {
      ...breakDesign(design, other),
      updatedAt: nowIso(),
      status: "completed" as const,
    };

    await expect(designs.update(broken)).rejects.toBeDefined();
    expect(await designs.getById(design.designId)).toEqual(design);
    expect(await childRowCounts(design)).toEqual(before);
    expect(await designs.getById(other.designId)).toEqual(other);
  });

  it("deletes every child row with the design, and only its rows", async () => {
    const design = await storedFullDesign();
    const other = await storedFullDesign();
    const otherCounts = await childRowCounts(other);
    expect(Object.values(await childRowCounts(design)).every((n) => n > 0)).toBe(true);

    await db.runInTransaction((tx) =>
      tx.executeChecked("DELETE FROM business_designs WHERE design_id = $1", [design.designId], 1),
    );

    expect(Object.values(await childRowCounts(design))).toEqual(Array(12).fill(0));
    expect(await designs.getById(design.designId)).toBeNull();
    expect(await childRowCounts(other)).toEqual(otherCounts);
  });

  it("reads a design without child rows as empty, and stored values as they are", async () => {
    const companyId = await newCompany();
    const designId = newId("bd");
    const createdAt = "2025-01-31T09:00:00.000Z";
    await db.runInTransaction(async (tx) => {
      await tx.execute(
        "INSERT INTO business_designs (design_id, company_id, status, wizard_step_index, schema_version, created_at, updated_at) VALUES ($1, $2, 'archived', 12, 0, $3, $3)",
        [designId, companyId, createdAt],
      );
      await tx.execute(
        "INSERT INTO bd_field_certainty (design_id, section, field_key, certainty) VALUES ($1, 'legacy', 'x', 'confirmed'), ($1, 'theme', 'genre', 'certain')",
        [designId],
      );
      await tx.execute(
        "INSERT INTO bd_unresolved (item_id, design_id, question, section, created_at) VALUES ($1, $2, 'なぜ？', '', $3)",
        [`uq_${designId}`, designId, createdAt],
      );
    });

    const empty = createEmptyBusinessDesign(designId, companyId, createdAt);
    expect(await designs.getById(designId)).toEqual({
      ...empty,
      status: "archived",
      wizardStepIndex: 12,
      schemaVersion: 1,
      certainties: { ...empty.certainties, theme: { genre: "certain" } },
      unresolved: [{ itemId: `uq_${designId}`, question: "なぜ？", section: null, createdAt }],
    });
  });
});

describe("business design service", () => {
  it("starts a company's design once and resumes it afterwards without writing", async () => {
    const companyId = await newCompany();
    expect(await service.getForCompany(companyId)).toBeNull();
    const started = await service.startOrResume(companyId);
    expect(started).toMatchObject({ companyId, status: "draft", wizardStepIndex: 0 });
    expect(started.designId).toMatch(/^bd_/);
    expect(await service.startOrResume(companyId)).toEqual(started);
  });

  it("refuses to start a design for an unknown company", async () => {
    await expect(service.startOrResume("cmp_missing")).rejects.toThrow(
      new BusinessDesignValidationError("Company not found"),
    );
  });

  it("saves a full wizard patch, sorted and trimmed, and reads it back equal", async () => {
    const companyId = await newCompany();
    const { designId, createdAt } = await service.startOrResume(companyId);
    const saved = await service.saveProgress(designId, companyId, fullDesignPatch(`_${designId}`));
    const expected = fullDesign(designId, companyId, `_${designId}`);
    expect(saved).toEqual({ ...expected, createdAt, updatedAt: saved.updatedAt });
    expect(saved.currentState.experience).toBe("営業を十年");
    expect(saved.updatedAt >= createdAt).toBe(true);
    expect(await service.getForCompany(companyId)).toEqual(saved);
  });

  describe("a save over the design the caller holds", () => {
    it.each<[string, (id: string) => BusinessDesignPatch]>([
      ["a full wizard patch", (id) => fullDesignPatch(`_${id}`)],
      ["an empty media list", () => ({ media: [] })],
      [
        "funnel nodes out of order",
        (id) => ({
          funnel: [
            { nodeId: `fn_b${id}`, orderIndex: 1, channelKey: "blog", label: "ブログ" },
            { nodeId: `fn_a${id}`, orderIndex: 0, channelKey: "sns", label: "SNS" },
          ],
        }),
      ],
    ])("returns what a fresh read gives for %s", async (_, patch) => {
      const stored = await storedFullDesign();
      const saved = await service.saveProgress(
        stored.designId,
        stored.companyId,
        patch(stored.designId),
        stored,
      );
      expect(saved).toEqual(await designs.getById(stored.designId));
    });

    it("is one batch and no read while the held design is the stored one", async () => {
      const stored = await storedFullDesign();
      const calls: string[] = [];
      const counted = new BusinessDesignService(
        new SqliteBusinessDesignRepository(
          await connectAppDatabase((command, args) => {
            calls.push(command);
            return host().invoke(command, args);
          }),
        ),
        new SqliteCompanyRepository(db),
      );
      calls.length = 0;
      await counted.saveProgress(
        stored.designId,
        stored.companyId,
        { theme: { genre: "旅" } },
        stored,
      );
      expect(calls).toEqual(["app_sql_run_transaction"]);
    });

    it("applies the patch to the stored design when the held copy is out of date", async () => {
      const stale = await storedFullDesign();
      await service.saveProgress(
        stale.designId,
        stale.companyId,
        { theme: { genre: "旅" } },
        stale,
      );
      const saved = await service.saveProgress(
        stale.designId,
        stale.companyId,
        { concept: { whatOffer: "講座" } },
        stale,
      );
      expect(saved.theme.genre).toBe("旅");
      expect(saved.concept.whatOffer).toBe("講座");
      expect(await designs.getById(stale.designId)).toEqual(saved);
    });

    it("still refuses another company's design held by the caller", async () => {
      const design = await storedFullDesign();
      const other = await storedFullDesign();
      await expect(
        service.saveProgress(other.designId, design.companyId, { theme: { genre: "x" } }, other),
      ).rejects.toThrow(
        new BusinessDesignValidationError("business design is not bound to this company"),
      );
      expect(await designs.getById(other.designId)).toEqual(other);
    });
  });

  it("keeps the stored theme when a save names only the genre", async () => {
    const design = await storedFullDesign();
    const saved = await service.saveProgress(design.designId, design.companyId, {
      theme: { genre: "エンタメ" },
    });
    expect(saved.theme).toEqual({ ...design.theme, genre: "エンタメ" });
  });

  it("reads a media list saved empty as the ten media, each undecided", async () => {
    const design = await storedFullDesign();
    const saved = await service.saveProgress(design.designId, design.companyId, { media: [] });
    expect(saved.media).toHaveLength(10);
    expect(saved.media.every((m) => m.usage === "undecided")).toBe(true);
  });

  it.each<[string, BusinessDesignPatch, abstract new (...args: never[]) => Error, string]>([
    [
      "a roadmap cycle",
      {
        theme: { theme: "lost" },
        roadmap: [
          {
            stepId: "rs_x",
            title: "X",
            description: null,
            orderIndex: 0,
            status: "not_started",
            completedAt: null,
            notes: null,
            dependsOn: ["rs_y"],
          },
          {
            stepId: "rs_y",
            title: "Y",
            description: null,
            orderIndex: 1,
            status: "not_started",
            completedAt: null,
            notes: null,
            dependsOn: ["rs_x"],
          },
        ],
      },
      BusinessDesignValidationError,
      "roadmap has a dependency cycle",
    ],
    [
      "a question id the database refuses twice",
      {
        theme: { theme: "lost" },
        unresolved: [
          {
            itemId: "uq_twice",
            question: "A",
            section: null,
            createdAt: "2025-01-31T09:00:00.000Z",
          },
          {
            itemId: "uq_twice",
            question: "B",
            section: null,
            createdAt: "2025-01-31T09:00:00.000Z",
          },
        ],
      },
      BusinessDesignStorageError,
      "Failed to save business design",
    ],
  ])(
    "leaves the stored design as it was when a save fails on %s",
    async (_, patch, kind, message) => {
      const design = await storedFullDesign();
      const failure = service.saveProgress(design.designId, design.companyId, patch);
      await expect(failure).rejects.toThrow(message);
      await expect(failure).rejects.toBeInstanceOf(kind);
      expect(await designs.getById(design.designId)).toEqual(design);
    },
  );

  it("keeps the database's refusal as the cause of a failed save", async () => {
    const design = await storedFullDesign();
    const question = design.unresolved[0];
    const failure = await service
      .saveProgress(design.designId, design.companyId, { unresolved: [question, question] })
      .catch((error: unknown) => error);
    expect(failure).toBeInstanceOf(BusinessDesignStorageError);
    expect(String((failure as BusinessDesignStorageError).cause)).toMatch(/^sql execute failed: /);
  });

  it.each([
    ["completed", {}, "completed"],
    ["completed", { status: "in_progress" as const }, "in_progress"],
    ["draft", {}, "in_progress"],
  ])("a stored %s design saved with %j is %s", async (status, patch, expected) => {
    const stored = await storedFullDesign();
    await designs.update({ ...stored, status: status as BusinessDesign["status"] });
    const saved = await service.saveProgress(stored.designId, stored.companyId, patch);
    expect(saved.status).toBe(expected);
  });

  it("marks certainty: an AI may propose a hypothesis, never a confirmed fact", async () => {
    const companyId = await newCompany();
    const { designId } = await service.startOrResume(companyId);
    const mark = (certainty: "confirmed" | "hypothesis") =>
      service.markFieldCertainty(designId, companyId, "theme", "genre", certainty, {
        fromAiProposal: true,
      });

    await expect(mark("confirmed")).rejects.toThrow(
      new BusinessDesignValidationError(
        "AI proposals cannot be saved as confirmed without human approval",
      ),
    );
    expect((await designs.getById(designId))!.status).toBe("draft");

    const marked = await mark("hypothesis");
    expect(marked.certainties.theme).toEqual({ genre: "hypothesis" });
    expect(marked.status).toBe("in_progress");

    const owner = await service.markFieldCertainty(
      designId,
      companyId,
      "theme",
      "genre",
      "confirmed",
    );
    expect(owner.certainties.theme).toEqual({ genre: "confirmed" });
  });

  it("refuses a certainty on a key the section does not have", async () => {
    const design = await storedFullDesign();
    await expect(
      service.markFieldCertainty(design.designId, design.companyId, "funnel", "label", "unknown"),
    ).rejects.toThrow(
      new BusinessDesignValidationError("unknown field key for section funnel: label"),
    );
  });

  it("completes a design with nothing filled in on the last step", async () => {
    const companyId = await newCompany();
    const { designId } = await service.startOrResume(companyId);
    const completed = await service.complete(designId, companyId);
    expect(completed).toMatchObject({ status: "completed", wizardStepIndex: 9 });
    expect(completed.theme.theme).toBeNull();
  });

  it("generates the hand-off of the stored design at the current time", async () => {
    const design = await storedFullDesign();
    const before = nowIso();
    const handoff = await service.generateHandoff(design.designId, design.companyId);
    expect(handoff).toMatchObject({
      handoffVersion: 1,
      designId: design.designId,
      businessTheme: design.theme,
      zeroToOneRoadmap: design.roadmap,
    });
    expect(handoff.generatedAt >= before).toBe(true);
    expect(handoff).not.toHaveProperty("currentState");
  });

  it.each([
    ["another company's design", "other", "business design is not bound to this company"],
    ["an unknown design", "missing", "Business design not found"],
  ])("refuses to work on %s", async (_, which, message) => {
    const design = await storedFullDesign();
    const other = await storedFullDesign();
    const designId = which === "other" ? other.designId : "bd_missing";
    const error = new BusinessDesignValidationError(message);
    await expect(service.generateHandoff(designId, design.companyId)).rejects.toThrow(error);
    await expect(service.saveProgress(designId, design.companyId, {})).rejects.toThrow(error);
    expect(await designs.getById(other.designId)).toEqual(other);
  });
});
