// The shell: navigation, menus, the error banner, the view switch and the companion layout. It
// owns the state every page reads and the operations every page's callbacks lead to.
import {
  Component,
  Suspense,
  useCallback,
  useEffect,
  useRef,
  useState,
  type ReactNode,
} from "react";
import type {
  BusinessDesign,
  BusinessDesignPatch,
  Certainty,
  CertaintySection,
} from "../../domain/design";
import { readCompanionPrefs, storeCompanionPrefs, type CompanionPrefs } from "./companion-prefs";
import { subscribePersistenceFailures } from "../../domain/engine";
import { GuideModal } from "./GuideModal";
import { latestTickets } from "./latest";
import { refreshLog, type Change } from "./local-changes";
import { FoldOutMenu, TopNav, type MenuItem } from "./Navigation";
import { preloadPages } from "./page-entry";
import { loadShellData, type RefreshPart, type RefreshResult, type RefreshScope } from "./refresh";
import { useServices } from "./services";
import type { ShellContext } from "./shell-context";
import type { StartUp } from "./start-up";
import {
  BEGINNER_VIEWS,
  EMPTY_DATA,
  errorText,
  resumeView,
  withGuidedJob,
  type GuidedJob,
  type GuidedSlot,
  type ShellData,
  type ViewId,
} from "./shell-state";
import { UiThemeModal } from "./UiThemeModal";
import { useViewFocus } from "./use-view-focus";
import type { UiThemeId } from "./ui-theme";
import { COMPANION, GUIDED_STATE, PAGES, viewShown } from "./views";
import { inLookWords } from "./look-words";

export const GUARD_TEXT = "先に「会社をつくる」を完了してください。";

export interface AppShellProps {
  theme: UiThemeId;
  onThemeChange(theme: UiThemeId): void;
  startUp: StartUp;
}

/** Settles once the browser has drawn what is on screen now. */
const afterNextPaint = () =>
  new Promise<void>((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));

/**
 * What the first screen does without: the other pages' code, and the fonts. Their style sheet
 * declares some 900 faces (a weight times a character subset each), which the browser takes tens
 * of milliseconds to take in; until it has, the font stacks' installed fallbacks stand in.
 */
const loadTheRest = () => Promise.all([import("../fonts").catch(() => undefined), preloadPages()]);

interface Selection {
  agentId: string | null;
  workflowId: string | null;
  runId: string | null;
}

export function AppShell({ theme, onThemeChange, startUp }: AppShellProps) {
  const services = useServices();
  const [view, setView] = useState<ViewId>("home");
  const [modal, setModal] = useState<"guide" | "theme" | null>(null);
  const [data, setData] = useState<ShellData>(EMPTY_DATA);
  // Until a refresh is taken in, the data is the empty state, not the owner's.
  const [loaded, setLoaded] = useState(false);
  const [banner, setBanner] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const [handoffText, setHandoffText] = useState<string | null>(null);
  const [selected, setSelected] = useState<Selection>({
    agentId: null,
    workflowId: null,
    runId: null,
  });
  const [companion, setCompanionState] = useState<CompanionPrefs>(() => readCompanionPrefs());
  const pageColumn = useRef<HTMLDivElement>(null);
  useViewFocus(view, pageColumn);

  // The owner's latest choice of view wins: every navigation takes a ticket, and one that waits
  // for something first (a refresh, a design operation) goes ahead only if no other navigation
  // was chosen meanwhile.
  const [navigations] = useState(latestTickets);
  const chooseView = useCallback(() => {
    const ticket = navigations.take();
    return (next: ViewId) => {
      if (navigations.isLatest(ticket)) setView(next);
    };
  }, [navigations]);
  const go = useCallback((next: ViewId) => chooseView()(next), [chooseView]);

  const [refreshes] = useState(refreshLog<ShellData>);
  /**
   * Loads what a refresh reads (all of it, or the parts named when the company is known), with the
   * ticket its outcome is taken in by.
   */
  const load = useCallback(
    async (scope?: RefreshScope) => {
      const ticket = refreshes.start();
      const result = await loadShellData(services, GUIDED_STATE ?? undefined, scope);
      return { ticket, result };
    },
    [services, refreshes],
  );
  /** Takes in a refresh's outcome; a failed step leaves its text in the banner. */
  const applyRefresh = useCallback(
    ({ ticket, result }: { ticket: number; result: RefreshResult }) => {
      const merge = refreshes.finish(ticket, result.data);
      if (!merge) return;
      setData(merge);
      setLoaded(true);
      if (result.banner !== null) setBanner(result.banner);
    },
    [refreshes],
  );
  /** A local change of the shell's data, kept over any refresh that read the host before it. */
  const change = (next: Change<ShellData>) => {
    refreshes.record(next);
    setData(next);
  };
  const changeDesign = (next: BusinessDesign) =>
    change((current) => ({ ...current, design: next }));
  const refresh = async (parts?: readonly RefreshPart[]) => {
    setBanner(null);
    applyRefresh(await load(parts && data.company ? { parts, company: data.company } : undefined));
  };

  // Start-up (begun before the first render): a failed recovery's text in the banner, then the
  // first refresh; and a listener for runs whose state could not be saved, held as long as the
  // shell.
  useEffect(() => {
    const ticket = refreshes.start();
    void startUp.recovery
      .then((failure) => {
        if (failure !== null) setBanner(failure);
        return startUp.firstRefresh;
      })
      .then((result) => applyRefresh({ ticket, result }));
    return subscribePersistenceFailures((failure) =>
      setBanner(
        `仕事の状態を保存できませんでした。処理は中断しています（仕事ID: ${failure.runId}／エラー番号: ${failure.code}）。画面を再読み込みして状態を確認してください。`,
      ),
    );
  }, [startUp, refreshes, applyRefresh]);
  useEffect(() => {
    if (loaded) void afterNextPaint().then(loadTheRest);
  }, [loaded]);

  const company = data.company;
  const design = data.design;

  /** Runs the action when a company exists; otherwise sends the owner to found one. */
  const guarded = (action: () => void) => () => {
    if (company) {
      action();
      return;
    }
    setBanner(GUARD_TEXT);
    go("company");
  };

  /** A business design operation: busy while it runs, its failure in the banner. */
  const designOperation = async (operation: () => Promise<void>, rethrow = false) => {
    setBusy(true);
    setBanner(null);
    try {
      await operation();
    } catch (error) {
      setBanner(errorText(error));
      if (rethrow) throw error;
    } finally {
      setBusy(false);
    }
  };
  const designServices = () => services.getBusinessDesignService();
  /** The loaded design and its company; the design views are shown only when both exist. */
  const bound = () => {
    if (!design || !company) throw new Error("No business design is loaded");
    return { designId: design.designId, companyId: company.companyId };
  };

  const shell: ShellContext = {
    data,
    loaded,
    view,
    busy,
    banner,
    handoffText,
    selectedAgentId: selected.agentId,
    selectedWorkflowId: selected.workflowId,
    selectedRunId: selected.runId,
    companion,
    go,
    refreshThen: async (next, parts) => {
      const navigate = chooseView();
      await refresh(parts);
      navigate(next);
    },
    setGuidedJob: (slot: GuidedSlot, job: GuidedJob) =>
      change((current) => ({ ...current, guided: withGuidedJob(current.guided, slot, job) })),
    setDesign: changeDesign,
    setCompanion: (prefs) => {
      storeCompanionPrefs(prefs);
      setCompanionState(prefs);
    },
    markOfficeSeen: () =>
      change((current) => ({ ...current, guided: { ...current.guided, officeSeen: true } })),
    openAgent: (agentId) => {
      setSelected((current) => ({ ...current, agentId }));
      go("agentDetail");
    },
    openWorkflow: (workflowId) => {
      setSelected((current) => ({ ...current, workflowId }));
      go("workflowDetail");
    },
    openRun: (runId) => {
      setSelected((current) => ({ ...current, runId }));
      go("runDetail");
    },
    design: {
      open: async () => {
        if (!company) {
          guarded(() => undefined)();
          return;
        }
        const navigate = chooseView();
        await designOperation(async () => {
          const opened = await (await designServices()).startOrResume(company.companyId);
          changeDesign(opened);
          navigate(opened.status === "completed" ? "summary" : "wizard");
        });
      },
      save: (patch: BusinessDesignPatch) =>
        designOperation(async () => {
          const { designId, companyId } = bound();
          const saved = await (
            await designServices()
          ).saveProgress(designId, companyId, patch, design ?? undefined);
          changeDesign(saved);
        }, true),
      complete: () => {
        const navigate = chooseView();
        return designOperation(async () => {
          const { designId, companyId } = bound();
          const stored = design!;
          const completed = await (
            await designServices()
          ).complete(
            designId,
            companyId,
            {
              currentState: stored.currentState,
              theme: stored.theme,
              target: stored.target,
              concept: stored.concept,
              offer: stored.offer,
              acquisition: stored.acquisition,
              media: stored.media,
              funnel: stored.funnel,
              roadmap: stored.roadmap,
              unresolved: stored.unresolved,
            },
            stored,
          );
          changeDesign(completed);
          navigate("summary");
        });
      },
      setCertainty: (section: CertaintySection, fieldKey: string, certainty: Certainty) =>
        designOperation(async () => {
          const { designId, companyId } = bound();
          const marked = await (
            await designServices()
          ).markFieldCertainty(designId, companyId, section, fieldKey, certainty);
          changeDesign(marked);
        }),
      generateHandoff: () =>
        designOperation(async () => {
          const { designId, companyId } = bound();
          const handoff = await (await designServices()).generateHandoff(designId, companyId);
          setHandoffText(JSON.stringify(handoff, null, 2));
        }),
    },
  };

  const blocked = !company || busy;
  const navButtons = [
    {
      label: "ホーム",
      onClick: () => {
        go("home");
        void refresh();
      },
    },
    { label: "成果物一覧", disabled: blocked, onClick: guarded(() => go("deliverablesList")) },
    { label: "オフィス", disabled: blocked, onClick: guarded(() => go("office")) },
    { label: "AIをつなぐ", onClick: () => go("providerSettings") },
    { label: "使い方", onClick: () => setModal("guide") },
    { label: "見た目", onClick: () => setModal("theme") },
  ];

  const stepItems: MenuItem[] = [
    {
      title: "会社をつくる",
      explanation: "会社名などのはじめの設定",
      onSelect: () => go("company"),
    },
    {
      title: "発信テーマを決める",
      explanation: "何について書くかを決める",
      disabled: blocked,
      onSelect: guarded(() => go("themeFirst")),
    },
    {
      title: "最初のAI社員をつくる",
      explanation: "文章を書く人を1人用意する",
      disabled: blocked,
      onSelect: guarded(() => go("hireFirst")),
    },
    {
      title: "1人目の仕事（頼む→許可→残す）",
      explanation: "いま進んでいないところから開きます",
      disabled: blocked,
      onSelect: guarded(() => go(resumeView("first", data.guided.first))),
    },
    {
      title: "2人目の仕事（頼む→許可→残す）",
      explanation: "いま進んでいないところから開きます",
      disabled: blocked || data.agents.length < 2,
      onSelect: guarded(() => go(resumeView("second", data.guided.second))),
    },
    {
      title: "もう1人 AI社員を追加",
      explanation: "3人目以降もここから増やせます",
      disabled: blocked,
      onSelect: guarded(() => go("hireAdditional")),
    },
  ];

  const advanced = (title: string, explanation: string, target: ViewId): MenuItem => ({
    title,
    explanation,
    onSelect: guarded(() => go(target)),
  });
  const advancedItems: MenuItem[] = [
    advanced("社長AIに頼む", "文章の仕事を追加で頼む", "ceo"),
    advanced("あなたの確認待ち", "許可が必要な下書きの一覧", "approvals"),
    advanced("仕事の履歴", "これまでの依頼の進み具合", "runs"),
    advanced("AI社員名簿", "社員の名前や役割を確認・編集", "agents"),
    advanced("必要なAI社員を考える", "どんな役割が足りそうか候補を出す", "hr"),
    {
      title: "事業の考えかた（詳細）",
      explanation: "テーマ以外の事業メモを詳しく書く",
      disabled: busy,
      onSelect: () => void shell.design.open(),
    },
    advanced("仕事の手順", "下書き→許可→仕上げの流れを確認", "workflows"),
    advanced("仕事の試験実行", "上級者向けの試し打ち", "workOrder"),
    {
      title: "バックアップと復元",
      explanation: "すべてのデータを1つのファイルに保存・元に戻す",
      onSelect: () => go("backup"),
    },
  ];

  const page = viewShown(view, data, selected) ? (
    <PageBoundary key={view}>
      <Suspense fallback={<p className="muted">読み込み中…</p>}>
        {PAGES[view]?.render(shell) ?? <PlaceholderPage />}
      </Suspense>
    </PageBoundary>
  ) : null;

  const companionShown = company !== null && companion.enabled && BEGINNER_VIEWS.has(view);

  return (
    <>
      <TopNav buttons={navButtons} />
      <div className="shell-menus">
        <FoldOutMenu
          label="やり直し"
          className="step-nav"
          help={inLookWords(
            "基本はホームの緑ボタンだけでOKです。前の作業をもう一度やるときだけ、ここを使います。 仕事は「頼む→許可→残す」が1セットなので、下はまとめて開けます。",
            theme,
          )}
          items={stepItems}
        />
        <FoldOutMenu
          label="その他の機能"
          className="advanced-nav"
          help="細かい設定や履歴用です。初めてのときは開かなくて大丈夫です。各ボタンの意味は次のとおりです。"
          items={advancedItems}
        />
      </div>
      {banner !== null && (
        <p className="error" role="alert">
          {banner}
        </p>
      )}
      {companionShown ? (
        <div className={`beginner-split is-office-${companion.side}`}>
          <div className="beginner-split-main" data-view={view} ref={pageColumn}>
            {page}
          </div>
          <aside className="beginner-split-office" aria-label="オフィスの様子">
            {COMPANION?.render(shell) ?? null}
          </aside>
        </div>
      ) : (
        <div className="app-main" data-view={view} ref={pageColumn}>
          {page}
        </div>
      )}
      {modal === "guide" && <GuideModal onClose={() => setModal(null)} />}
      {modal === "theme" && (
        <UiThemeModal theme={theme} onThemeChange={onThemeChange} onClose={() => setModal(null)} />
      )}
    </>
  );
}

/** Stands in the main column for a view whose page is not part of this build yet. */
function PlaceholderPage() {
  return (
    <section className="now-card">
      <p className="muted">この画面は準備中です。</p>
    </section>
  );
}

/** Keeps a page that fails while drawing (or loading) from taking the shell down with it. */
class PageBoundary extends Component<{ children: ReactNode }, { failed: boolean; error: unknown }> {
  override state = { failed: false, error: undefined as unknown };

  static getDerivedStateFromError(error: unknown) {
    return { failed: true, error };
  }

  override render() {
    if (this.state.failed) {
      return (
        <p className="error" role="alert">
          {errorText(this.state.error)}
        </p>
      );
    }
    return this.props.children;
  }
}
