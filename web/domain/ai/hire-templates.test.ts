import { beforeAll, describe, expect, it } from "vitest";
import { connectAppDatabase } from "../../infra/app-database";
import { hostPerFile } from "../../test-support/host";
import { AgentService, SqliteAgentRepository, type CreateAgentInput } from "../agents";
import { CompanyService, SqliteCompanyRepository } from "../company";
import { ADDITIONAL_ROLES, additionalEmployeeInput, firstEmployeeInput } from "./hire-templates";

const host = hostPerFile();
let agents: AgentService;
let companyId: string;

beforeAll(async () => {
  const db = await connectAppDatabase(host().invoke);
  agents = new AgentService(new SqliteAgentRepository(db), new SqliteCompanyRepository(db));
  companyId = (
    await new CompanyService(new SqliteCompanyRepository(db)).createCompany({
      name: "朝の会社",
      ownerDisplayName: "たろう",
    })
  ).companyId;
});

async function hire(input: CreateAgentInput) {
  const created = await agents.createDraftFromManual(input);
  return agents.activate(created.agent.agentId, created.versions[0]!.agentVersionId);
}

describe("hiring templates are agents the agent service accepts and activates", () => {
  it("the first employee is a writer whose purpose names the theme", async () => {
    const { agent, versions } = await hire(firstEmployeeInput(companyId, "  ", " 朝活 "));
    expect(agent).toMatchObject({
      displayName: "文章を書く人",
      roleKey: "writer",
      lifecycleStatus: "active",
    });
    expect(versions[0]!.definition).toMatchObject({
      name: "文章を書く人",
      role: "文章を書く人",
      purpose: "会社の発信テーマ「朝活」に沿った文章を書く。",
      outputSchema: {
        type: "object",
        properties: { title: { type: "string" }, article: { type: "string" } },
      },
    });
  });

  it.each(ADDITIONAL_ROLES.map((role) => [role.id, role] as const))(
    "the %s role",
    async (_id, role) => {
      const { agent, versions } = await hire(additionalEmployeeInput(companyId, role, "", null));
      expect(agent).toMatchObject({
        displayName: role.label,
        roleKey: role.roleKey,
        lifecycleStatus: "active",
      });
      expect(versions[0]!.definition.purpose).toBe(`会社の発信テーマに沿って働く。${role.purpose}`);
      expect(versions[0]!.definition.skills).toEqual(role.skills);
    },
  );
});
