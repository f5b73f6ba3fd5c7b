import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { BeginnerJob } from "../guided/state";
import OfficeView, { type OfficeAgent, type OfficeViewProps } from "./OfficeView";
import { OFFICE_KEYS } from "./office-preferences";

const COMPANY = "cmp_1";
const writer: OfficeAgent = { agentId: "agt_w", displayName: "ライター太郎", roleKey: "writer" };
const researcher: OfficeAgent = {
  agentId: "agt_r",
  displayName: "調査次郎",
  roleKey: "topic_researcher",
};
const editor: OfficeAgent = {
  agentId: "agt_e",
  displayName: "編集花子",
  roleKey: "article_editor",
};

const waitingJob: BeginnerJob = {
  jobId: "bjob_1",
  companyId: COMPANY,
  agentName: "ライター太郎",
  theme: "副業",
  instruction: "書いて",
  title: "はじめての記事",
  draft: "本文",
  practice: true,
  phase: "waiting_review",
  createdAt: "2026-01-01T00:00:00.000Z",
};

function renderOffice(overrides: Partial<OfficeViewProps> = {}) {
  const props: OfficeViewProps = {
    companyId: COMPANY,
    companyName: "わたしの会社",
    theme: "  副業ブログ ",
    agents: [writer],
    firstJob: null,
    secondJob: null,
    deliverables: [],
    onDone: vi.fn(),
    onOpenFullOffice: vi.fn(),
    ...overrides,
  };
  return { ...render(<OfficeView {...props} />), props };
}

const stage = () => document.querySelector(".dq-stage") as HTMLElement;
const figure = (alt: string) => within(stage()).getByAltText(alt).parentElement!;
const message = () => document.querySelector(".dq-window-text")!.textContent;

function reduceMotion(reduce: boolean) {
  vi.stubGlobal("matchMedia", (query: string) => ({
    matches: reduce && query.includes("reduce"),
    addEventListener() {},
    removeEventListener() {},
  }));
}

afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

describe("office layout", () => {
  it("seats the editor at desk 2 and lists the researcher as the third, waiting", () => {
    renderOffice({ agents: [writer, researcher, editor] });
    expect(screen.getByRole("heading", { level: 2 }).textContent).toBe("わたしの会社");
    expect(screen.getByText("いまのテーマ：副業ブログ")).toBeTruthy();
    const plates = [...stage().querySelectorAll(".dq-tag")].map((tag) => tag.textContent);
    expect(plates).toEqual(["社長", "ライター太郎（文章を書く人）", "編集花子（文章を整える人）"]);
    const roster = [...document.querySelectorAll(".dq-roster li")].map((li) => li.textContent);
    expect(roster).toEqual([
      "ライター太郎（文章を書く人） — 机1",
      "編集花子（文章を整える人） — 机2",
      "調査次郎（調べる人） — 3人目（待機）",
    ]);
  });

  it("without employees shows empty desks, no figure and no replay button", () => {
    renderOffice({ agents: [], theme: " " });
    expect(screen.getByText("いまのテーマ：未設定")).toBeTruthy();
    expect(stage().querySelectorAll(".dq-figure")).toHaveLength(0);
    expect(within(stage()).getByText("空席")).toBeTruthy();
    expect([...document.querySelectorAll(".dq-roster li")].map((li) => li.textContent)).toEqual([
      "机1: 空席",
      "机2: 空席",
    ]);
    expect(message()).toBe("まだ机に立つAI社員がいません。");
    expect(screen.getAllByRole("button").map((b) => b.textContent)).not.toContain(
      expect.stringContaining("の提出を見る"),
    );
  });

  it("companion mode is the compact copy that leads to the full office", () => {
    const { props } = renderOffice({ mode: "companion" });
    expect(document.querySelector(".office-page")!.classList).toContain("is-companion");
    expect(screen.getByRole("heading", { level: 2 }).textContent).toBe("オフィス");
    expect(
      screen.getByText("机の人＝AI社員名簿の同じ人です。詳細は「オフィス」タブへ。"),
    ).toBeTruthy();
    expect(document.querySelector(".dq-sex-panel, .dq-roster")).toBeNull();
    expect(screen.queryByText("オフィス確認完了")).toBeNull();
    fireEvent.click(screen.getByText("詳細設定（オフィスタブ）"));
    expect(props.onOpenFullOffice).toHaveBeenCalledOnce();
  });

  it.each(["オフィス確認完了", "ホームへ"])(
    "%s confirms the office and stores the flag",
    (label) => {
      const { props } = renderOffice();
      fireEvent.click(screen.getByText(label));
      expect(localStorage.getItem(OFFICE_KEYS.seen(COMPANY))).toBe("1");
      expect(props.onDone).toHaveBeenCalledOnce();
    },
  );
});

describe("appearance", () => {
  it("a stored record without secondSex shows the second as male; a toggle stores and replaces the picture", () => {
    localStorage.setItem(OFFICE_KEYS.appearance(COMPANY), JSON.stringify({ ceoSex: "male" }));
    renderOffice({ agents: [writer, editor] });
    expect(within(stage()).getByAltText("編集花子").getAttribute("src")).toBe(
      "/office/themes/dq6/writer-male-stand.png?v=dq-sfc-10&pose=stand",
    );
    const owner = within(stage()).getByAltText("社長");
    fireEvent.click(within(screen.getByRole("group", { name: "社長" })).getByText("女性"));
    const replaced = within(stage()).getByAltText("社長");
    expect(replaced).not.toBe(owner);
    expect(replaced.getAttribute("src")).toBe(
      "/office/themes/dq6/ceo-female-set.png?v=dq-sfc-10&sex=female",
    );
    expect(JSON.parse(localStorage.getItem(OFFICE_KEYS.appearance(COMPANY))!)).toEqual({
      ceoSex: "female",
      writerSex: "male",
      secondSex: "male",
      officeTheme: "dq6",
    });
  });

  it("with nothing stored the second is female", () => {
    renderOffice({ agents: [writer, editor] });
    expect(within(stage()).getByAltText("編集花子").getAttribute("src")).toContain(
      "writer-female-stand.png",
    );
  });
});

describe("walks", () => {
  beforeEach(() => vi.useFakeTimers());

  it("a waiting employee walks to the owner's desk, facing away, and stays to report", () => {
    reduceMotion(false);
    renderOffice({ firstJob: waitingJob });
    const replay = screen.getByText("ライター太郎の提出を見る") as HTMLButtonElement;
    expect(figure("ライター太郎").className).not.toContain("at-ceo");

    act(() => vi.advanceTimersByTime(250));
    expect(figure("ライター太郎").className).toBe("dq-figure dq-figure-writer at-ceo is-walking");
    expect(within(stage()).getByAltText("ライター太郎").getAttribute("src")).toContain(
      "writer-male-back.png",
    );
    expect(replay.disabled).toBe(true);
    expect(message()).toContain("ライター太郎が後ろを向いて中央奥の社長の机へ歩いている…");

    act(() => vi.advanceTimersByTime(1500));
    expect(figure("ライター太郎").className).toBe("dq-figure dq-figure-writer at-ceo");
    // Reporting, it stays facing the owner's desk.
    expect(within(stage()).getByAltText("ライター太郎").getAttribute("src")).toContain(
      "writer-male-back.png",
    );
    expect(replay.disabled).toBe(false);
    expect(vi.getTimerCount()).toBe(0);
  });

  it("a replay goes to the owner and back; leaving the view clears its timers", () => {
    reduceMotion(false);
    const view = renderOffice({ firstJob: { ...waitingJob, phase: "working" } });
    // Writing, it sits at its desk; it gets up for the walk and sits down again after it.
    expect(figure("ライター太郎").className).toBe(
      "dq-figure dq-figure-writer is-seated is-working",
    );
    expect(within(stage()).getByAltText("ライター太郎").getAttribute("src")).toContain(
      "writer-male-sit.png?v=dq-sfc-10&pose=sit",
    );
    fireEvent.click(screen.getByText("ライター太郎の提出を見る"));
    act(() => vi.advanceTimersByTime(2700));
    expect(figure("ライター太郎").className).toBe("dq-figure dq-figure-writer is-walking");
    expect(message()).toContain("ライター太郎が席へ戻っている…");
    act(() => vi.advanceTimersByTime(1500));
    expect(figure("ライター太郎").className).toBe(
      "dq-figure dq-figure-writer is-seated is-working",
    );

    fireEvent.click(screen.getByText("ライター太郎の提出を見る"));
    expect(vi.getTimerCount()).toBe(4);
    view.unmount();
    expect(vi.getTimerCount()).toBe(0);
  });

  it("under reduced motion a waiting employee is at the owner's desk at once and a replay leaves it at its desk", () => {
    reduceMotion(true);
    renderOffice({ firstJob: waitingJob });
    expect(figure("ライター太郎").className).toBe("dq-figure dq-figure-writer at-ceo");
    expect(message()).toContain("ライター太郎が社長の机の前で報告している。");
    fireEvent.click(screen.getByText("ライター太郎の提出を見る"));
    expect(figure("ライター太郎").className).toBe("dq-figure dq-figure-writer");
    expect(vi.getTimerCount()).toBe(0);
  });

  it("a seat that stops waiting returns to its desk and drops the pending walk", () => {
    reduceMotion(false);
    const { rerender, props } = renderOffice({ firstJob: waitingJob });
    act(() => vi.advanceTimersByTime(300));
    rerender(
      <OfficeView
        {...props}
        firstJob={{ ...waitingJob, approvedAt: "2026-01-01T01:00:00.000Z" }}
      />,
    );
    expect(figure("ライター太郎").className).toBe("dq-figure dq-figure-writer");
    expect(vi.getTimerCount()).toBe(0);
  });
});
