// The home dashboard's ladder: from the shell's state to the one next step, with its texts and
// buttons. Pure, so every rung can be checked from a plain state record.

/** A run of text inside a line; bold runs carry the names the owner chose. */
export type Inline = string | { bold: string };

/** Where a button leads: a view of the shell, or the detail of a run. */
export type LadderTarget = { view: LadderView } | { runId: string };

export type LadderView =
  | "company"
  | "themeFirst"
  | "hireFirst"
  | "hireAdditional"
  | "requestFirst"
  | "approveFirst"
  | "saveDeliverable"
  | "requestSecond"
  | "approveSecond"
  | "saveSecondDeliverable"
  | "deliverablesList"
  | "office"
  | "providerSettings"
  | "ceo";

export interface LadderButton {
  label: string;
  target: LadderTarget;
  primary: boolean;
  disabled: boolean;
}

export interface LadderCard {
  rung: number;
  successBox?: string;
  statusLines: Inline[][];
  mutedNote?: string;
  /** The text after the bold "次のゴール:". */
  goal?: string;
  steps: string[];
  buttons: LadderButton[];
}

export interface LadderJobState {
  exists: boolean;
  approved: boolean;
  kept: boolean;
  practice: boolean;
}

export interface LadderState {
  company: { name: string } | null;
  /** The design's theme text as stored; blank counts as no theme. */
  theme: string | null | undefined;
  agents: readonly { displayName: string }[];
  firstJob: LadderJobState;
  secondJob: LadderJobState;
  officeSeen: boolean;
  providerEnabled: boolean;
  keyConfigured: boolean;
  resumableRunId: string | null;
  deliverableCount: number;
  busy: boolean;
}

/** Further hires stop at this many agents. */
export const AGENT_LIMIT = 5;

export function ladderCard(state: LadderState): LadderCard {
  const draft = pickDraft(state);
  return {
    ...draft,
    steps: draft.steps ?? [],
    // Only founding the company stays available while the shell is busy.
    buttons: draft.buttons.map((button) => ({
      ...button,
      disabled: state.busy && button.label !== "会社をつくる",
    })),
  };
}

type Draft = Omit<LadderCard, "buttons" | "steps"> & {
  steps?: string[];
  buttons: Omit<LadderButton, "disabled">[];
};

const go = (label: string, view: LadderView, primary = false) => ({
  label,
  target: { view } as LadderTarget,
  primary,
});
const officeButton = () => go("オフィスを見る", "office");

function pickDraft(s: LadderState): Draft {
  const { company, firstJob, secondJob } = s;
  if (!company) {
    return {
      rung: 1,
      statusLines: [
        [{ bold: "ゴール:" }, " 会社を1つ作る。"],
        ["他のメニューは、今は押さなくて大丈夫です。緑ボタンだけ押してください。"],
      ],
      buttons: [go("会社をつくる", "company", true)],
    };
  }
  const name: Inline[] = ["会社「", { bold: company.name }, "」"];
  const theme = s.theme?.trim() ?? "";
  if (!theme) {
    return {
      rung: 2,
      statusLines: [[...name, "はできています。"]],
      goal: " 発信テーマを1つ決める。",
      buttons: [go("発信テーマを決める", "themeFirst", true)],
    };
  }
  const withTheme: Inline[] = [...name, "／ テーマ「", { bold: theme }, "」"];
  const firstAgent = s.agents[0];
  if (!firstAgent) {
    return {
      rung: 3,
      statusLines: [withTheme],
      goal: " 最初のAI社員（文章を書く人）を1人つくる。",
      buttons: [go("最初のAI社員をつくる", "hireFirst", true)],
    };
  }
  const withAgent: Inline[] = [...withTheme, "／ 社員「", { bold: firstAgent.displayName }, "」"];
  const resume = (job: LadderJobState) =>
    s.resumableRunId && job.exists && !job.practice
      ? [{ label: "止まっている仕事を続ける", target: { runId: s.resumableRunId }, primary: false }]
      : [];
  if (!firstJob.exists) {
    return {
      rung: 4,
      statusLines: [withAgent],
      goal: " 1人目のAI社員に仕事を1つ頼む。",
      buttons: [go("1人目に仕事を頼む", "requestFirst", true)],
    };
  }
  if (!firstJob.approved) {
    const drafted = firstJob.practice ? "練習の下書きあり" : "実AIの下書きあり";
    return {
      rung: 5,
      statusLines: [[...name, `／ 依頼済み（${drafted}）`]],
      goal: " 1人目の下書きを許可する。",
      buttons: [go("1人目の下書きを許可", "approveFirst", true), ...resume(firstJob)],
    };
  }
  if (!firstJob.kept) {
    return {
      rung: 6,
      statusLines: [[...name, "／ 許可済み"]],
      goal: " 1人目の成果物を残す。",
      buttons: [go("1人目の成果物を残す", "saveDeliverable", true)],
    };
  }
  if (!s.officeSeen) {
    return {
      rung: 7,
      statusLines: [[...name, "／ 成果物あり"]],
      goal: " オフィスで、社員が働いた様子を見る。",
      steps: [
        "下の「オフィスを見る」を押す",
        "社員の席の状態と提出のようすを見る",
        "「オフィス確認完了」を押す",
      ],
      buttons: [go("オフィスを見る", "office", true)],
    };
  }
  if (s.agents.length < 2) {
    return {
      rung: 8,
      successBox: "ここまで完了です。次は別役割の社員を1人追加できます。",
      statusLines: [[...withAgent, "／ オフィス確認済み"]],
      goal: " 別の役割のAI社員を1人追加する。",
      steps: [
        "下の緑のボタンを押す",
        "役割を選んで「採用する」（ここで決めた呼び名がオフィスに出ます）",
        "「オフィスを見る」で2人目の名前を確認する",
      ],
      buttons: [go("もう1人 AI社員を追加", "hireAdditional", true), officeButton()],
    };
  }
  if (!secondJob.exists) {
    return {
      rung: 9,
      successBox: "2人目の採用まで終わりました。",
      statusLines: [],
      goal: " 2人目に仕事を1つ頼む（練習／実AIを選べます）。",
      buttons: [go("2人目に仕事を頼む", "requestSecond", true), officeButton()],
    };
  }
  if (!secondJob.approved) {
    return {
      rung: 10,
      statusLines: [],
      mutedNote:
        "※すでに2人目への依頼があるため「仕事を頼む」ではなく「許可」が出ています。実AIでやり直す場合は下の白いボタンから。",
      goal: " 2人目の成果を確認して許可する。",
      buttons: [
        go("2人目の成果を許可する", "approveSecond", true),
        ...resume(secondJob),
        go("2人目に新しい仕事を頼む（実AI可）", "requestSecond"),
        officeButton(),
      ],
    };
  }
  if (!secondJob.kept) {
    return {
      rung: 11,
      statusLines: [],
      mutedNote:
        "※2人目は下の緑ボタン「2人目の成果物を残す」を使います（1人目用の保存画面とは別です）。",
      goal: " 2人目の成果物を残す。",
      buttons: [go("2人目の成果物を残す", "saveSecondDeliverable", true), officeButton()],
    };
  }
  const hasDeliverables = s.deliverableCount > 0;
  if (!s.keyConfigured || !s.providerEnabled) {
    return {
      rung: 12,
      successBox: "練習の流れはここまで終わりました。",
      statusLines: [],
      goal: " 本物のAIをつなぐ準備をする。",
      steps: [
        "緑ボタン「AIをつなぐ」を押す",
        "画面「AIをつなぐ」で、AIを使うためのキーを貼り「キーを保存」（この操作だけではお金はかかりません）",
        "「有効にする」にチェックを入れる",
        "「接続テスト」や「実AI（課金の可能性あり）」は少額の利用料が出ることがあります。確認が出たら読んでから進める",
      ],
      buttons: [
        go("AIをつなぐ", "providerSettings", true),
        ...(hasDeliverables ? [go("成果物一覧", "deliverablesList")] : []),
        officeButton(),
      ],
    };
  }
  const many = s.agents.length >= 3;
  return {
    rung: 13,
    successBox: "一通りの準備が終わりました。",
    statusLines: [
      [
        "アプリ内の完成範囲はここまでです。次は「成果物一覧」から文章を外に出し、読者を集めて収益につなげます。",
      ],
    ],
    steps: [
      "「成果物一覧」→ コピー／テキスト保存",
      "note・ブログ・SNSなどに貼って公開",
      "社員を増やすときは「もう1人 AI社員を追加」",
      "3人目以降への追加の仕事は「社長AIに頼む」",
    ],
    buttons: [
      ...(s.resumableRunId
        ? [
            {
              label: "止まっている仕事を続ける",
              target: { runId: s.resumableRunId },
              primary: true,
            },
          ]
        : hasDeliverables
          ? [go("成果物一覧", "deliverablesList", true)]
          : []),
      ...(s.agents.length < AGENT_LIMIT ? [go("もう1人 AI社員を追加", "hireAdditional")] : []),
      officeButton(),
      many ? go("3人目以降に仕事を頼む（社長AI）", "ceo", true) : go("社長AIに頼む", "ceo"),
      go("AIをつなぐ", "providerSettings"),
    ],
  };
}
