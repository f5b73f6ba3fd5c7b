// Choosing the posting theme, with the character mood and a one-line concept as optional extras.
import { useCallback, useState, type FormEvent } from "react";
import type { BusinessDesign } from "../../domain/design";
import { useServices } from "../shell/services";
import { ErrorLine, failureMessage, SubmitOrHome } from "./page-parts";
import { useLoadOnOpen } from "./use-load-on-open";
import { useLookWords } from "../shell/look-words";

export interface ThemeFirstPageProps {
  companyId: string;
  onSaved(design: BusinessDesign): void;
  onCancel(): void;
}

const orNull = (text: string) => text.trim() || null;

export default function ThemeFirstPage({ companyId, onSaved, onCancel }: ThemeFirstPageProps) {
  const say = useLookWords();
  const services = useServices();
  const [loading, setLoading] = useState(true);
  const [theme, setTheme] = useState("");
  const [genre, setGenre] = useState("");
  const [concept, setConcept] = useState("");
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  // The design read on open: the save builds on it, and the service reads again only when
  // it is no longer the stored one.
  const [opened, setOpened] = useState<BusinessDesign | null>(null);

  const loadDesign = useCallback(
    async () => (await services.getBusinessDesignService()).startOrResume(companyId),
    [services, companyId],
  );
  useLoadOnOpen(loadDesign, (outcome) => {
    if (outcome.ok) {
      setOpened(outcome.value);
      setTheme(outcome.value.theme.theme ?? "");
      setGenre(outcome.value.theme.genre ?? "");
      setConcept(outcome.value.concept.whatOffer ?? "");
    } else {
      setError(failureMessage(outcome.failure, "読み込みに失敗しました"));
    }
    setLoading(false);
  });

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    const trimmed = theme.trim();
    if (!trimmed) {
      setError("発信テーマを書いてください（例: 副業の始め方）");
      return;
    }
    setBusy(true);
    setError(null);
    try {
      const designs = await services.getBusinessDesignService();
      const design = opened ?? (await designs.startOrResume(companyId));
      const saved = await designs.saveProgress(
        design.designId,
        companyId,
        {
          status: "in_progress",
          wizardStepIndex: Math.max(design.wizardStepIndex, 1),
          theme: { ...design.theme, theme: trimmed, genre: orNull(genre) },
          concept: { ...design.concept, whatOffer: orNull(concept) },
        },
        design,
      );
      onSaved(saved);
    } catch (failure) {
      setError(failureMessage(failure, "保存に失敗しました"));
    } finally {
      setBusy(false);
    }
  };

  return (
    <section className="company-panel beginner-home" aria-labelledby="theme-heading">
      <h2 id="theme-heading">発信テーマを決める</h2>
      <p className="muted">
        {say("うまく書けなくて大丈夫。あとから直せます。決めたらホームの緑ボタンで次へ進めます。")}
      </p>
      {loading ? (
        <p>読み込み中…</p>
      ) : (
        <form className="guided-form" onSubmit={submit}>
          <ErrorLine text={error} />
          <label>
            <span>
              発信テーマ <span className="required-mark">*</span>
            </span>
            <input
              value={theme}
              maxLength={200}
              aria-required="true"
              placeholder="例: 忙しい人の副業の始め方"
              onChange={(event) => setTheme(event.target.value)}
            />
          </label>
          <label>
            <span>キャラの雰囲気（書かなくてもOK）</span>
            <input
              value={genre}
              maxLength={200}
              placeholder="例: やさしい先輩口調"
              onChange={(event) => setGenre(event.target.value)}
            />
          </label>
          <label>
            <span>ひとことコンセプト（書かなくてもOK）</span>
            <input
              value={concept}
              maxLength={300}
              placeholder="例: 難しい話をかんたんに伝える"
              onChange={(event) => setConcept(event.target.value)}
            />
          </label>
          <SubmitOrHome label="テーマを保存して完了" busy={busy} onHome={onCancel} />
        </form>
      )}
    </section>
  );
}
