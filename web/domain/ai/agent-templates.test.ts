import { beforeAll, describe, expect, it } from "vitest";
import { connectAppDatabase } from "../../infra/app-database";
import { hostPerFile } from "../../test-support/host";
import { AgentService, SqliteAgentRepository } from "../agents";
import { CompanyService, SqliteCompanyRepository } from "../company";
import {
  ADDITIONAL_ROLES,
  additionalEmployeeTemplate,
  firstEmployeeTemplate,
  hireFromTemplate,
} from ".";

const host = hostPerFile();
let agents: AgentService;
let companyId: string;

beforeAll(async () => {
  const db = await connectAppDatabase(host().invoke);
  agents = new AgentService(new SqliteAgentRepository(db), new SqliteCompanyRepository(db));
  const companies = new CompanyService(new SqliteCompanyRepository(db));
  companyId = (await companies.createCompany({ name: "Wren", ownerDisplayName: "Aki" })).companyId;
});

describe("agent templates", () => {
  it("hires the first employee as an active writer with the posting theme in its purpose", async () => {
    const { agent, versions } = await hireFromTemplate(
      agents,
      companyId,
      firstEmployeeTemplate(" \u3000", "  副業ライティング "),
    );
    expect(agent).toMatchObject({
      displayName: "文章を書く人",
      department: "content",
      roleKey: "writer",
      lifecycleStatus: "active",
      activeVersionId: versions[0].agentVersionId,
    });
    expect(versions[0].definition).toMatchObject({
      name: "文章を書く人",
      role: "文章を書く人",
      purpose: "会社の発信テーマ「副業ライティング」に沿った文章を書く。",
      responsibilities: ["記事や投稿文の下書きを作る", "あなたの確認を待つ"],
      instructions:
        "わかりやすい日本語で書く。事実と推測を混ぜない。社長の許可前に外部へ公開しない。",
      skills: ["writing", "editing"],
      toolPermissions: [],
      inputSchema: { type: "object", properties: { topic: { type: "string" } } },
      outputSchema: {
        type: "object",
        properties: { title: { type: "string" }, article: { type: "string" } },
      },
    });
  });

  it("names the first employee as typed and leaves a blank theme out", async () => {
    const template = firstEmployeeTemplate(" ミナ ", "   ");
    expect(template.displayName).toBe("ミナ");
    expect(template.definition.purpose).toBe("会社の発信テーマに沿った文章を書く。");
  });

  it.each(ADDITIONAL_ROLES.map((role) => [role.id, role] as const))(
    "hires the further employee %s, its purpose after the theme sentence",
    async (_id, role) => {
      const { agent, versions } = await hireFromTemplate(
        agents,
        companyId,
        additionalEmployeeTemplate(role, "", "料理"),
      );
      expect(agent).toMatchObject({
        displayName: role.label,
        roleKey: role.roleKey,
        lifecycleStatus: "active",
      });
      expect(versions[0].definition).toMatchObject({
        role: role.label,
        purpose: `会社の発信テーマ「料理」に沿って働く。${role.purpose}`,
        outputSchema: {
          type: "object",
          properties: { title: { type: "string" }, body: { type: "string" } },
        },
      });
    },
  );

  it("words a further employee's purpose without a theme", () => {
    expect(additionalEmployeeTemplate(ADDITIONAL_ROLES[1], "", null).definition.purpose).toBe(
      "会社の発信テーマに沿って働く。発信テーマに沿った短い投稿文の案を作り、あなたの確認を待ちます。",
    );
  });
});
