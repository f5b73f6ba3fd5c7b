// The pixel-art office: the owner at the grand desk, up to two employees beside their desks, and
// a message window narrating what each is doing. Full mode is the office view of the shell;
// companion mode is the compact copy beside the guided pages.
import { useState } from "react";
import "../../styles/office.css";
import type { BeginnerDeliverable, BeginnerJob } from "../guided/state";
import {
  agentDisplayLabel,
  agentNameWithRole,
  roleAfterName,
  type PresentableAgent,
} from "./agent-labels";
import { deriveOfficeScene, officeMessage, type Seat, type WalkPhase } from "./office-scene";
import {
  markOfficeSeen,
  readOfficeAppearance,
  writeOfficeAppearance,
  type OfficeAppearance,
  type Sex,
} from "./office-preferences";
import { useReducedMotion, useSeatWalk, type SeatWalk } from "./use-seat-walk";
import { isAtOwner, poseFor } from "./walk";

export type OfficeAgent = PresentableAgent & { agentId: string };

export interface OfficeViewProps {
  companyId: string;
  companyName: string;
  theme: string | null;
  agents: readonly OfficeAgent[];
  firstJob: BeginnerJob | null;
  secondJob: BeginnerJob | null;
  deliverables: readonly BeginnerDeliverable[];
  mode?: "full" | "companion";
  /** Full mode: the owner confirmed the office (the view has stored the office-seen flag). */
  onDone: () => void;
  /** Companion mode: open the full office. */
  onOpenFullOffice?: () => void;
}

/** Changes whenever the pictures change, so no cached old picture is shown. */
export const OFFICE_ASSET_VERSION = "dq-sfc-10";

function officeImage(theme: string, file: string, extra = ""): string {
  return `/office/themes/${theme}/${file}?v=${OFFICE_ASSET_VERSION}${extra}`;
}

export default function OfficeView(props: OfficeViewProps) {
  const { companyId, companyName, theme, mode = "full", onDone, onOpenFullOffice } = props;
  const companion = mode === "companion";
  const [appearance, setAppearance] = useState(() => readOfficeAppearance(companyId));
  const reducedMotion = useReducedMotion();
  const scene = deriveOfficeScene(props);
  const { writer, second } = scene;
  const writerWalk = useSeatWalk(
    writer.agent?.agentId ?? null,
    writer.state,
    writer.jobId,
    reducedMotion,
  );
  const secondWalk = useSeatWalk(
    second.agent?.agentId ?? null,
    second.state,
    second.jobId,
    reducedMotion,
  );
  const walking = writerWalk.moving || secondWalk.moving;
  const officeTheme = appearance.officeTheme;

  const choose = (change: Partial<OfficeAppearance>) =>
    setAppearance(writeOfficeAppearance(companyId, change));
  const confirm = () => {
    markOfficeSeen(companyId);
    onDone();
  };
  const trimmedTheme = theme?.trim() ?? "";
  const ceoSrc = officeImage(
    officeTheme,
    `ceo-${appearance.ceoSex}-set.png`,
    `&sex=${appearance.ceoSex}`,
  );
  const deskSrc = officeImage(officeTheme, "desk-writer.png");
  const roomSrc = officeImage(officeTheme, "office-room.jpg");

  return (
    <section
      className={`office-page dq-office beginner-home theme-dq6${companion ? " is-companion" : ""}`}
      aria-label="オフィス"
    >
      <h2 className="dq-heading">{companion ? "オフィス" : companyName}</h2>
      {companion ? (
        <p className="dq-hint">机の人＝AI社員名簿の同じ人です。詳細は「オフィス」タブへ。</p>
      ) : (
        <p className="dq-theme-line">
          {trimmedTheme ? `いまのテーマ：${trimmedTheme}` : "いまのテーマ：未設定"}
        </p>
      )}

      {!companion && (
        <div className="dq-sex-panel" role="group" aria-label="見た目（男女）">
          <p className="dq-sex-title">見た目（男女）</p>
          <SexToggleRow
            label="社長"
            value={appearance.ceoSex}
            onChange={(ceoSex) => choose({ ceoSex })}
          />
          <SexToggleRow
            label={writer.agent ? agentNameWithRole(writer.agent) : "1人目"}
            value={appearance.writerSex}
            onChange={(writerSex) => choose({ writerSex })}
          />
          {second.agent && (
            <SexToggleRow
              label={agentNameWithRole(second.agent)}
              value={appearance.secondSex}
              onChange={(secondSex) => choose({ secondSex })}
            />
          )}
        </div>
      )}

      <div className="dq-stage" onDragStart={(event) => event.preventDefault()}>
        <div className="dq-room-box">
          <img
            key={roomSrc}
            className="dq-room"
            src={roomSrc}
            alt="オフィスの部屋"
            draggable={false}
          />
          <figure className="dq-ceo">
            <img key={ceoSrc} src={ceoSrc} alt="社長" draggable={false} />
            <figcaption className="dq-tag">社長</figcaption>
          </figure>
          <figure className="dq-desk dq-desk-1">
            <img key={deskSrc} src={deskSrc} alt="" draggable={false} />
            <figcaption className="dq-tag">
              {writer.agent ? agentNameWithRole(writer.agent) : "空席"}
            </figcaption>
          </figure>
          {writer.agent && (
            <Employee
              seat={writer}
              walk={writerWalk}
              sex={appearance.writerSex}
              theme={officeTheme}
              place="writer"
            />
          )}
          {second.agent && (
            <>
              <figure className="dq-desk dq-desk-2">
                <img key={deskSrc} src={deskSrc} alt="" draggable={false} />
                <figcaption className="dq-tag">{agentNameWithRole(second.agent)}</figcaption>
              </figure>
              <Employee
                seat={second}
                walk={secondWalk}
                sex={appearance.secondSex}
                theme={officeTheme}
                place="second"
              />
            </>
          )}
        </div>
      </div>

      {!companion && <Roster writer={writer.agent} second={second.agent} extras={scene.extras} />}

      <div className="dq-window">
        <div className="dq-window-panel">
          <p className="dq-window-name">オフィス</p>
          {/* Long narration scrolls inside the window, so keyboard users must be able to reach it. */}
          <p className="dq-window-text" aria-live="polite" tabIndex={0}>
            {officeMessage(scene, { writer: writerWalk.phase, second: secondWalk.phase })}
          </p>
        </div>
      </div>

      <div className="dq-actions">
        {[writer, second].map((seat, index) =>
          seat.agent ? (
            <button
              key={index}
              type="button"
              disabled={walking}
              onClick={index === 0 ? writerWalk.replay : secondWalk.replay}
            >
              {agentDisplayLabel(seat.agent)}の提出を見る
            </button>
          ) : null,
        )}
        {companion ? (
          <button type="button" onClick={onOpenFullOffice}>
            詳細設定（オフィスタブ）
          </button>
        ) : (
          <>
            <button type="button" className="primary-cta" onClick={confirm}>
              オフィス確認完了
            </button>
            <button type="button" onClick={confirm}>
              ホームへ
            </button>
          </>
        )}
      </div>
    </section>
  );
}

function SexToggleRow({
  label,
  value,
  onChange,
}: {
  label: string;
  value: Sex;
  onChange(sex: Sex): void;
}) {
  return (
    <div className="dq-sex-row" role="group" aria-label={label}>
      <span className="dq-sex-label">{label}</span>
      {(
        [
          ["male", "男性"],
          ["female", "女性"],
        ] as const
      ).map(([sex, text]) => (
        <button
          key={sex}
          type="button"
          className={`dq-sex-btn${value === sex ? " is-chosen" : ""}`}
          aria-pressed={value === sex}
          onClick={() => onChange(sex)}
        >
          {text}
        </button>
      ))}
    </div>
  );
}

function Employee({
  seat,
  walk,
  sex,
  theme,
  place,
}: {
  seat: Seat<OfficeAgent>;
  walk: SeatWalk;
  sex: Sex;
  theme: string;
  place: "writer" | "second";
}) {
  const phase: WalkPhase = walk.phase;
  const pose = poseFor(phase, seat.state === "working");
  const src = officeImage(theme, `writer-${sex}-${pose}.png`, `&pose=${pose}`);
  const classes = [
    "dq-figure",
    `dq-figure-${place}`,
    isAtOwner(phase) ? "at-ceo" : "",
    pose === "sit" ? "is-seated" : "",
    walk.moving ? "is-walking" : seat.state === "working" ? "is-working" : "",
  ];
  // The wrapper keeps its place across picture changes so its move stays one transition; the
  // picture itself is replaced whenever sex, pose or theme change.
  return (
    <div className={classes.filter(Boolean).join(" ")} data-phase={phase}>
      <img key={src} src={src} alt={agentDisplayLabel(seat.agent!)} draggable={false} />
    </div>
  );
}

function Roster({
  writer,
  second,
  extras,
}: {
  writer: OfficeAgent | null;
  second: OfficeAgent | null;
  extras: readonly OfficeAgent[];
}) {
  const seated = (agent: OfficeAgent | null, desk: string) =>
    agent ? (
      <>
        <strong>{agentDisplayLabel(agent)}</strong>
        {roleAfterName(agent)} — {desk}
      </>
    ) : (
      `${desk}: 空席`
    );
  return (
    <div className="now-card dq-roster">
      <h3>いまオフィスにいるAI社員</h3>
      <p className="muted">
        机に立っている人と、下の名前は同じ社員です。机は最大2席、それ以外はここに並びます。
      </p>
      <ul>
        <li>{seated(writer, "机1")}</li>
        <li>{seated(second, "机2")}</li>
        {extras.map((agent, index) => (
          <li key={agent.agentId}>
            <strong>{agentDisplayLabel(agent)}</strong>
            {roleAfterName(agent)} — {index + 3}人目（待機）
          </li>
        ))}
      </ul>
    </div>
  );
}
