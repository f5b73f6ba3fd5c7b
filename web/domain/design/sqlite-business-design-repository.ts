import { isLostRace } from "../engine";
import type { AppSqlClient, Row } from "../shared";
import {
  CERTAINTY_SECTIONS,
  SECTION_FIELD_KEYS,
  TEXT_FIELD_COLUMNS,
  TEXT_SECTION_FIELDS,
  TEXT_SECTION_IDS,
  type BusinessDesign,
  type CertaintyMap,
  type CertaintySection,
  type DesignStatus,
  type FunnelNode,
  type MediaChoice,
  type RoadmapStep,
  type TextSection,
  type TextSectionId,
  type UnresolvedQuestion,
} from "./business-design";
import { createEmptyBusinessDesign, defaultMediaChoices, emptyCertaintyMap } from "./design-values";
import { isOneOf } from "./validation";

const DESIGN_COLUMNS = [
  "design_id",
  "company_id",
  "status",
  "wizard_step_index",
  "schema_version",
  "created_at",
  "updated_at",
];

function sectionTable(sectionId: TextSectionId): string {
  return `bd_${sectionId}`;
}

function nullableText(value: unknown): string | null {
  return value === null || value === undefined ? null : String(value);
}

/** Records the INSERT of one row; table and column names come from this module, never input. */
function insertRow(
  tx: AppSqlClient,
  table: string,
  columns: readonly string[],
  values: unknown[],
): Promise<unknown> {
  const placeholders = columns.map((_, index) => `$${index + 1}`).join(", ");
  return tx.execute(
    `INSERT INTO ${table} (${columns.join(", ")}) VALUES (${placeholders})`,
    values,
  );
}

type DesignParts = Pick<
  BusinessDesign,
  | "currentState"
  | "theme"
  | "target"
  | "concept"
  | "offer"
  | "acquisition"
  | "media"
  | "funnel"
  | "roadmap"
  | "certainties"
  | "unresolved"
>;

/** The design row's own fields over the empty design; the parts are read apart. */
function designFromRow(row: Row): BusinessDesign {
  const design = createEmptyBusinessDesign(
    String(row.design_id),
    String(row.company_id),
    String(row.created_at),
  );
  return {
    ...design,
    status: String(row.status) as DesignStatus,
    wizardStepIndex: Number(row.wizard_step_index),
    schemaVersion: Number(row.schema_version) || 1,
    updatedAt: String(row.updated_at),
  };
}

/** A written design as reading it back gives it: media filled in, lists in their read order. */
function asStored(design: BusinessDesign): BusinessDesign {
  const byOrder = (a: { orderIndex: number }, b: { orderIndex: number }) =>
    a.orderIndex - b.orderIndex;
  return {
    ...design,
    schemaVersion: Number(design.schemaVersion) || 1,
    media: design.media.length > 0 ? design.media : defaultMediaChoices(),
    funnel: [...design.funnel].sort(byOrder),
    roadmap: [...design.roadmap].sort(byOrder),
  };
}

/**
 * Which design a read of its parts is for: `designId` is the SQL giving its id from the one
 * placeholder, so the parts of the company's design go out beside its row instead of after it.
 */
interface DesignKey {
  designId: string;
  value: string;
}

const OLDEST_OF_COMPANY =
  "(SELECT design_id FROM business_designs WHERE company_id = $1 ORDER BY created_at ASC, rowid ASC LIMIT 1)";

/**
 * Maps a business design to its thirteen tables. A write replaces every child row in one
 * host batch, so a failing statement leaves the stored design exactly as it was.
 */
export class SqliteBusinessDesignRepository {
  constructor(readonly db: AppSqlClient) {}

  /** The company's oldest design. */
  getByCompanyId(companyId: string): Promise<BusinessDesign | null> {
    return this.readDesign({ designId: OLDEST_OF_COMPANY, value: companyId });
  }

  getById(designId: string): Promise<BusinessDesign | null> {
    return this.readDesign({ designId: "$1", value: designId });
  }

  /** The design row and every part are read at once: one wave of selects, not thirteen in turn. */
  private async readDesign(key: DesignKey): Promise<BusinessDesign | null> {
    const [rows, parts] = await Promise.all([
      this.db.select(
        `SELECT ${DESIGN_COLUMNS.join(", ")} FROM business_designs WHERE design_id = ${key.designId} LIMIT 1`,
        [key.value],
      ),
      this.loadParts(key),
    ]);
    if (rows.length === 0) return null;
    return { ...designFromRow(rows[0]), ...parts };
  }

  private async loadParts(key: DesignKey): Promise<DesignParts> {
    const loads: { [Part in keyof DesignParts]: Promise<DesignParts[Part]> } = {
      currentState: this.loadCurrentState(key),
      theme: this.loadTheme(key),
      target: this.loadTarget(key),
      concept: this.loadConcept(key),
      offer: this.loadOffer(key),
      acquisition: this.loadAcquisition(key),
      media: this.loadMedia(key),
      funnel: this.loadFunnel(key),
      roadmap: this.loadRoadmap(key),
      certainties: this.loadCertainties(key),
      unresolved: this.loadUnresolved(key),
    };
    const parts = await Promise.all(
      Object.entries(loads).map(async ([part, load]) => [part, await load] as const),
    );
    return Object.fromEntries(parts) as DesignParts;
  }

  private loadCurrentState(key: DesignKey): Promise<TextSection<"current_state">> {
    return this.loadSection("current_state", key);
  }

  private loadTheme(key: DesignKey): Promise<TextSection<"theme">> {
    return this.loadSection("theme", key);
  }

  private loadTarget(key: DesignKey): Promise<TextSection<"target">> {
    return this.loadSection("target", key);
  }

  private loadConcept(key: DesignKey): Promise<TextSection<"concept">> {
    return this.loadSection("concept", key);
  }

  private loadOffer(key: DesignKey): Promise<TextSection<"offer">> {
    return this.loadSection("offer", key);
  }

  private loadAcquisition(key: DesignKey): Promise<TextSection<"acquisition">> {
    return this.loadSection("acquisition", key);
  }

  /** A missing row reads as the section with every field null. */
  private async loadSection<Id extends TextSectionId>(
    sectionId: Id,
    key: DesignKey,
  ): Promise<TextSection<Id>> {
    const rows = await this.db.select(
      `SELECT * FROM ${sectionTable(sectionId)} WHERE design_id = ${key.designId} LIMIT 1`,
      [key.value],
    );
    const row: Row = rows[0] ?? {};
    const section: Record<string, string | null> = {};
    for (const key of SECTION_FIELD_KEYS[sectionId])
      section[key] = nullableText(row[TEXT_FIELD_COLUMNS[key]]);
    return section as TextSection<Id>;
  }

  // Media, certainties and questions come back in the order they were written (rowid), not in
  // the order of their keys' index.

  /** No rows read as every medium undecided. */
  private async loadMedia(key: DesignKey): Promise<MediaChoice[]> {
    const rows = await this.db.select(
      `SELECT medium_key, usage FROM bd_media WHERE design_id = ${key.designId} ORDER BY rowid`,
      [key.value],
    );
    if (rows.length === 0) return defaultMediaChoices();
    return rows.map((row) => ({
      mediumKey: String(row.medium_key) as MediaChoice["mediumKey"],
      usage: String(row.usage) as MediaChoice["usage"],
    }));
  }

  private async loadFunnel(key: DesignKey): Promise<FunnelNode[]> {
    const rows = await this.db.select(
      `SELECT node_id, order_index, channel_key, label FROM bd_funnel_nodes WHERE design_id = ${key.designId} ORDER BY order_index ASC`,
      [key.value],
    );
    return rows.map((row) => ({
      nodeId: String(row.node_id),
      orderIndex: Number(row.order_index),
      channelKey: String(row.channel_key),
      label: String(row.label),
    }));
  }

  private async loadRoadmap(key: DesignKey): Promise<RoadmapStep[]> {
    const [steps, dependencies] = await Promise.all([
      this.db.select(
        `SELECT step_id, title, description, order_index, status, completed_at, notes FROM bd_roadmap_steps WHERE design_id = ${key.designId} ORDER BY order_index ASC`,
        [key.value],
      ),
      this.db.select(
        `SELECT d.step_id, d.depends_on_step_id FROM bd_roadmap_deps d JOIN bd_roadmap_steps s ON s.step_id = d.step_id WHERE s.design_id = ${key.designId} ORDER BY d.rowid`,
        [key.value],
      ),
    ]);
    const dependsOn = new Map<string, string[]>();
    for (const row of dependencies) {
      const stepId = String(row.step_id);
      dependsOn.set(stepId, [...(dependsOn.get(stepId) ?? []), String(row.depends_on_step_id)]);
    }
    return steps.map((row) => ({
      stepId: String(row.step_id),
      title: String(row.title),
      description: nullableText(row.description),
      orderIndex: Number(row.order_index),
      status: String(row.status) as RoadmapStep["status"],
      completedAt: nullableText(row.completed_at),
      notes: nullableText(row.notes),
      dependsOn: dependsOn.get(String(row.step_id)) ?? [],
    }));
  }

  /** Rows of sections this version does not know are left out. */
  private async loadCertainties(key: DesignKey): Promise<CertaintyMap> {
    const rows = await this.db.select(
      `SELECT section, field_key, certainty FROM bd_field_certainty WHERE design_id = ${key.designId} ORDER BY rowid`,
      [key.value],
    );
    const certainties = emptyCertaintyMap();
    for (const row of rows) {
      if (!isOneOf(CERTAINTY_SECTIONS, row.section)) continue;
      const marks: Record<string, unknown> = certainties[row.section];
      marks[String(row.field_key)] = row.certainty;
    }
    return certainties;
  }

  private async loadUnresolved(key: DesignKey): Promise<UnresolvedQuestion[]> {
    const rows = await this.db.select(
      `SELECT item_id, question, section, created_at FROM bd_unresolved WHERE design_id = ${key.designId} ORDER BY rowid`,
      [key.value],
    );
    return rows.map((row) => ({
      itemId: String(row.item_id),
      question: String(row.question),
      section: (nullableText(row.section) || null) as CertaintySection | null,
      createdAt: String(row.created_at),
    }));
  }

  /** What was written comes back as a read would give it, without reading it again. */
  async insert(design: BusinessDesign): Promise<BusinessDesign> {
    await this.db.runInTransaction(async (tx) => {
      await insertRow(tx, "business_designs", DESIGN_COLUMNS, [
        design.designId,
        design.companyId,
        design.status,
        design.wizardStepIndex,
        design.schemaVersion,
        design.createdAt,
        design.updatedAt,
      ]);
      await this.persistChildren(tx, design);
    });
    return asStored(design);
  }

  /**
   * Replaces the stored design. The design row's update is guarded: if no row of this design and
   * company exists, the batch rolls back before any child row of it is touched.
   */
  async update(design: BusinessDesign): Promise<BusinessDesign> {
    await this.replace(design, null);
    return asStored(design);
  }

  /**
   * `update`, but only over the stored design last saved at `storedUpdatedAt`; null, with nothing
   * written, when the stored design is another (or none of this company's).
   */
  async updateIfUnchanged(
    design: BusinessDesign,
    storedUpdatedAt: string,
  ): Promise<BusinessDesign | null> {
    try {
      await this.replace(design, storedUpdatedAt);
    } catch (error) {
      if (isLostRace(error)) return null;
      throw error;
    }
    return asStored(design);
  }

  private replace(design: BusinessDesign, storedUpdatedAt: string | null): Promise<void> {
    const unchanged = storedUpdatedAt === null ? "" : " AND updated_at = $7";
    const values: unknown[] = [
      design.status,
      design.wizardStepIndex,
      design.schemaVersion,
      design.updatedAt,
      design.designId,
      design.companyId,
    ];
    if (storedUpdatedAt !== null) values.push(storedUpdatedAt);
    return this.db.runInTransaction(async (tx) => {
      await tx.executeChecked(
        `UPDATE business_designs SET status = $1, wizard_step_index = $2, schema_version = $3, updated_at = $4 WHERE design_id = $5 AND company_id = $6${unchanged}`,
        values,
        1,
      );
      await this.deleteChildren(tx, design.designId);
      await this.persistChildren(tx, design);
    });
  }

  /** Dependencies go first: they refer to roadmap steps on both sides. */
  async deleteChildren(tx: AppSqlClient, designId: string): Promise<void> {
    await tx.execute(
      "DELETE FROM bd_roadmap_deps WHERE step_id IN (SELECT step_id FROM bd_roadmap_steps WHERE design_id = $1)",
      [designId],
    );
    for (const table of [
      "bd_roadmap_steps",
      "bd_funnel_nodes",
      "bd_media",
      "bd_field_certainty",
      "bd_unresolved",
      ...TEXT_SECTION_IDS.map(sectionTable),
    ]) {
      await tx.execute(`DELETE FROM ${table} WHERE design_id = $1`, [designId]);
    }
  }

  /** Dependencies go in after every roadmap step they may refer to. */
  async persistChildren(tx: AppSqlClient, design: BusinessDesign): Promise<void> {
    const { designId } = design;
    for (const sectionId of TEXT_SECTION_IDS) {
      const keys = SECTION_FIELD_KEYS[sectionId];
      const section: Record<string, string | null> = design[TEXT_SECTION_FIELDS[sectionId]];
      await insertRow(
        tx,
        sectionTable(sectionId),
        ["design_id", ...keys.map((key) => TEXT_FIELD_COLUMNS[key])],
        [designId, ...keys.map((key) => section[key])],
      );
    }
    const media = design.media.length > 0 ? design.media : defaultMediaChoices();
    for (const { mediumKey, usage } of media) {
      await insertRow(
        tx,
        "bd_media",
        ["design_id", "medium_key", "usage"],
        [designId, mediumKey, usage],
      );
    }
    for (const node of design.funnel) {
      await insertRow(
        tx,
        "bd_funnel_nodes",
        ["node_id", "design_id", "order_index", "channel_key", "label"],
        [node.nodeId, designId, node.orderIndex, node.channelKey, node.label],
      );
    }
    for (const step of design.roadmap) {
      await insertRow(
        tx,
        "bd_roadmap_steps",
        [
          "step_id",
          "design_id",
          "title",
          "description",
          "order_index",
          "status",
          "completed_at",
          "notes",
        ],
        [
          step.stepId,
          designId,
          step.title,
          step.description,
          step.orderIndex,
          step.status,
          step.completedAt,
          step.notes,
        ],
      );
    }
    for (const step of design.roadmap) {
      for (const dependency of step.dependsOn) {
        await insertRow(
          tx,
          "bd_roadmap_deps",
          ["step_id", "depends_on_step_id"],
          [step.stepId, dependency],
        );
      }
    }
    for (const section of CERTAINTY_SECTIONS) {
      for (const [fieldKey, certainty] of Object.entries(design.certainties[section] ?? {})) {
        await insertRow(
          tx,
          "bd_field_certainty",
          ["design_id", "section", "field_key", "certainty"],
          [designId, section, fieldKey, certainty],
        );
      }
    }
    for (const question of design.unresolved) {
      await insertRow(
        tx,
        "bd_unresolved",
        ["item_id", "design_id", "question", "section", "created_at"],
        [question.itemId, designId, question.question, question.section, question.createdAt],
      );
    }
  }
}
