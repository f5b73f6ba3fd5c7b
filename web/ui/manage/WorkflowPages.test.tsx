import { cleanup, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import { foundShop } from "../../test-support/company-fixture";
import { renderWithServices, servicesPerFile } from "../../test-support/render";
import WorkflowDetailPage from "./WorkflowDetailPage";
import WorkflowsPage from "./WorkflowsPage";

const services = servicesPerFile();
let companyId = "";

beforeAll(async () => {
  const registry = services();
  companyId = await foundShop(registry);
  const agents = await registry.getAgentService();
  const writer = await agents.createDraftFromManual({
    companyId,
    displayName: "ライター太郎",
    department: "content",
    roleKey: "writer",
    definition: {
      inputSchema: {
        type: "object",
        properties: { topic: { type: "string" } },
        required: ["topic"],
      },
      outputSchema: {
        type: "object",
        properties: { draft: { type: "string" } },
        required: ["draft"],
      },
    },
  });
  await agents.activate(writer.agent.agentId, writer.versions[0]!.agentVersionId);
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

const button = (name: string) => screen.getByRole("button", { name }) as HTMLButtonElement;
const status = async (text: string) =>
  expect((await screen.findByRole("status")).textContent).toBe(text);

async function typeInto(label: string, text: string, scope: HTMLElement = document.body) {
  const field = within(scope).getByLabelText(label);
  await userEvent.clear(field);
  await userEvent.type(field, text);
}

describe("workflow pages", () => {
  it("builds a draft in the graph editor, checks it, activates it and copies it back to a draft", async () => {
    const onOpenWorkflow = vi.fn();
    renderWithServices(
      <WorkflowsPage companyId={companyId} onOpenWorkflow={onOpenWorkflow} onBack={() => {}} />,
      services(),
    );
    await screen.findByText("ワークフローはまだありません。");
    await userEvent.click(button("手順を新しく作る"));
    await typeInto("名前", "  記事の流れ ");
    await userEvent.click(button("下書きを作成"));
    await waitFor(() => expect(onOpenWorkflow).toHaveBeenCalledTimes(1));
    expect(await screen.findByText("記事の流れ")).toBeTruthy();
    expect(screen.getByText("依存: なし")).toBeTruthy();
    const workflowId = onOpenWorkflow.mock.calls[0]![0] as string;
    cleanup();

    renderWithServices(
      <WorkflowDetailPage workflowId={workflowId} companyId={companyId} onBack={() => {}} />,
      services(),
    );
    const form = await screen.findByRole("form", { name: "下書きの編集（v1.0.0）" });
    const input = within(form).getByRole("group", { name: "手順の入力項目" });
    await userEvent.click(within(input).getByRole("button", { name: "フィールド追加" }));
    await userEvent.type(within(input).getByPlaceholderText("snake_case"), "topic");
    const output = within(form).getByRole("group", { name: "手順の出力項目" });
    await userEvent.click(within(output).getByRole("button", { name: "フィールド追加" }));
    await userEvent.type(within(output).getByPlaceholderText("snake_case"), "article");

    expect(
      (within(form).getByLabelText("勤務中のAI社員") as HTMLSelectElement).selectedOptions[0]!
        .textContent,
    ).toMatch(/^ライター太郎 \(agv_/);
    await userEvent.click(within(form).getByRole("button", { name: "Agent ノード追加" }));
    expect((await screen.findByRole("status")).textContent).toMatch(
      /^Agent ノード node_agent_\d+_[0-9a-f]{6} を追加しました（保存してください）$/,
    );
    const agentNode = screen.getByRole("status").textContent!.split(" ")[2]!;

    await userEvent.click(button("エッジ edge_start_end を削除"));
    await status("エッジ edge_start_end を削除しました（保存してください）");
    await userEvent.selectOptions(within(form).getByLabelText("From"), "node_start");
    await userEvent.selectOptions(within(form).getByLabelText("To"), agentNode);
    await userEvent.click(within(form).getByRole("button", { name: "エッジ追加" }));
    await status(`エッジ node_start → ${agentNode} を追加しました（保存してください）`);

    // the agent node reaches no end yet: the check marks it on the diagram and lists the issue
    await userEvent.click(within(form).getByRole("button", { name: "保存" }));
    await status("下書きを保存しました");
    await userEvent.click(button("検証"));
    await status("検証で問題が見つかりました");
    expect(screen.getByText("Issues found")).toBeTruthy();
    const diagramNode = document.querySelector(`.workflow-diagram [data-node-id="${agentNode}"]`)!;
    expect(diagramNode.querySelector(".diagram-node-label")!.textContent).toBe("ライター太郎");
    expect(document.querySelector(".workflow-diagram .has-issues")).not.toBeNull();

    await userEvent.selectOptions(screen.getByLabelText("From"), agentNode);
    await userEvent.selectOptions(screen.getByLabelText("To"), "node_end");
    await userEvent.click(button("エッジ追加"));
    const edges = document.querySelectorAll(".edge-item");
    expect(edges).toHaveLength(2);
    const firstEdge = edges[0] as HTMLElement;
    const fromInput = within(firstEdge).getAllByRole("combobox").at(-2)! as HTMLInputElement;
    expect(fromInput.placeholder).toBe("topic");
    expect(
      (within(firstEdge).getAllByRole("combobox").at(-1) as HTMLInputElement).placeholder,
    ).toBe("topic");
    await userEvent.type(fromInput, "topic");
    await userEvent.type(within(firstEdge).getAllByRole("combobox").at(-1)!, "topic");
    await userEvent.click(within(firstEdge).getByRole("button", { name: "マッピング追加" }));
    await status("マッピング topic → topic を追加しました（保存してください）");
    const secondEdge = document.querySelectorAll(".edge-item")[1] as HTMLElement;
    await userEvent.type(within(secondEdge).getAllByRole("combobox").at(-2)!, "draft");
    await userEvent.type(within(secondEdge).getAllByRole("combobox").at(-1)!, "article");
    await userEvent.click(within(secondEdge).getByRole("button", { name: "マッピング追加" }));

    await userEvent.click(button("保存"));
    await status("下書きを保存しました");
    await userEvent.click(button("検証"));
    await status("検証 OK");
    expect(screen.getByText(/^Overall:/).textContent).toBe("Overall: READY · v1.0.0");
    await userEvent.click(button("有効にする"));
    await status("仕事の手順を有効にしました");

    expect(screen.getByText("読み取り専用")).toBeTruthy();
    expect(screen.queryByRole("button", { name: /を削除$/ })).toBeNull();
    expect(screen.queryByRole("button", { name: "マッピング追加" })).toBeNull();
    expect(button("v1.0.0 · 有効 ★").className).toContain("version-active-btn");

    await userEvent.click(button("有効版から下書きを複製"));
    await status("有効版から下書き v1.0.1 を複製しました");
    expect(screen.getByRole("form", { name: "下書きの編集（v1.0.1）" })).toBeTruthy();
  }, 90_000);

  it("asks before deleting a node and keeps it when refused; refuses a self-loop in the box", async () => {
    const workflows = await services().getWorkflowService();
    const created = await workflows.createDraft({ companyId, name: "承認だけ" });
    renderWithServices(
      <WorkflowDetailPage
        workflowId={created.workflow.workflowId}
        companyId={companyId}
        onBack={() => {}}
      />,
      services(),
    );
    await userEvent.click(await screen.findByRole("button", { name: "承認ノード追加" }));
    const approval = screen.getByRole("status").textContent!.split(" ")[1]!;
    const confirm = vi.spyOn(window, "confirm").mockReturnValue(false);
    await userEvent.click(button(`ノード ${approval} を削除`));
    expect(confirm).toHaveBeenCalledWith(
      `ノード ${approval}（human_approval）を削除しますか？関連エッジも削除されます。`,
    );
    expect(screen.getByText(approval)).toBeTruthy();

    await userEvent.selectOptions(screen.getByLabelText("To"), "node_start");
    await userEvent.click(button("エッジ追加"));
    expect(screen.getByRole("alert").textContent).toBe("自己ループは追加できません");
    expect(document.querySelectorAll(".edge-item")).toHaveLength(1);
  });
});
