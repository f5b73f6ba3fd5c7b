// The approve page follows the job's run while it is open: a run still being written turns into
// the approved article by itself, and a cancelled run offers a new request, never the approval.
import { screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { beforeAll, describe, expect, it, vi } from "vitest";
import type { ServiceRegistry } from "../../infra/composition-root";
import { foundShop } from "../../test-support/company-fixture";
import { answers, fakeOpenAiPerFile, type FakeCall } from "../../test-support/fake-openai";
import { renderWithServices, servicesPerFile } from "../../test-support/render";
import ApproveJobPage from "./ApproveJobPage";
import { RealAiJobs, type BeginnerJob } from "./state";
import { realAiServicesOf } from "./use-real-ai";

const fake = fakeOpenAiPerFile();
const services = servicesPerFile(() => ({ openaiBaseUrl: fake().baseUrl, ownSecretService: true }));
let registry: ServiceRegistry;
let companyId: string;

const WRITER = { draft: "書き手の下書き" };
const EDITOR = { article: "仕上がった記事", title: "仕上がった題" };
const isEditorCall = (call: FakeCall) =>
  call.body.messages?.some((message) => message.content.includes('"inputDraft"')) ?? false;

beforeAll(async () => {
  registry = services();
  companyId = await foundShop(registry);
  const settings = await registry.getProviderSettingsService();
  await settings.setSecret("sk-test-approve-0000");
  await settings.saveOpenAiSettings({ enabled: true });
});

async function requestedJob(): Promise<BeginnerJob> {
  const jobs = new RealAiJobs(realAiServicesOf(registry));
  return (await jobs.startRealAiJob(companyId, "書く人", "朝活", "書いて", "first")).job;
}

function renderPage() {
  const onRequestAgain = vi.fn();
  renderWithServices(
    <ApproveJobPage
      slot="first"
      companyId={companyId}
      onJobChanged={() => undefined}
      onDone={() => undefined}
      onKeep={() => undefined}
      onCancel={() => undefined}
      onRequestAgain={onRequestAgain}
      onOpenRun={() => undefined}
    />,
    registry,
  );
  return onRequestAgain;
}

describe("the approve page follows the run", () => {
  it("shows an approval made elsewhere as made, and the article once the editor is done", async () => {
    let release = () => {};
    const editorDone = new Promise<void>((done) => (release = done));
    fake().setDefault((call) =>
      isEditorCall(call)
        ? answers.heldUntil(editorDone, answers.reply(EDITOR))
        : answers.reply(WRITER),
    );
    const job = await requestedJob();
    await (await registry.getTaskEngine()).approve(job.approvalRequestId!);
    renderPage();
    expect(await screen.findByText("許可は済んでいます。いま完成稿を書いています。")).toBeTruthy();
    expect(screen.queryByRole("button", { name: "許可する" })).toBeNull();
    release();
    expect(await screen.findByText("許可できました。", {}, { timeout: 10_000 })).toBeTruthy();
    expect(screen.getByText(EDITOR.article)).toBeTruthy();
  });

  it("offers a new request for a cancelled run", async () => {
    fake().setDefault(answers.reply(WRITER));
    const job = await requestedJob();
    await (await registry.getTaskEngine()).cancel(job.workflowRunId!);
    const onRequestAgain = renderPage();
    await userEvent.click(await screen.findByRole("button", { name: "1人目に仕事を頼む" }));
    expect(onRequestAgain).toHaveBeenCalledOnce();
    expect(screen.queryByRole("button", { name: "許可する" })).toBeNull();
  });
});
