// Founding (and later correcting) the company. Everything is prefilled so one press founds it.
import { useCallback, useState, type FormEvent } from "react";
import type { Company } from "../../domain/company";
import { useServices } from "../shell/services";
import { ErrorLine, failureMessage } from "./page-parts";
import { useLoadOnOpen } from "./use-load-on-open";
import { useLookWords } from "../shell/look-words";

export interface CompanyPageProps {
  onDone(): void;
}

interface Fields {
  name: string;
  ownerDisplayName: string;
  description: string;
}

const DEFAULTS: Fields = { name: "わたしの会社", ownerDisplayName: "たろう", description: "" };

const fieldsOf = (company: Company): Fields => ({
  name: company.name,
  ownerDisplayName: company.ownerDisplayName,
  description: company.description ?? "",
});

type Face = "loading" | "create" | "view" | "edit";

export default function CompanyPage({ onDone }: CompanyPageProps) {
  const say = useLookWords();
  const services = useServices();
  const [face, setFace] = useState<Face>("loading");
  const [company, setCompany] = useState<Company | null>(null);
  const [fields, setFields] = useState<Fields>(DEFAULTS);
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);

  const loadCompany = useCallback(
    async () => (await services.getCompanyService()).getCompany(),
    [services],
  );
  useLoadOnOpen(loadCompany, (outcome) => {
    if (outcome.ok) {
      const stored = outcome.value;
      setCompany(stored);
      setFields(stored ? fieldsOf(stored) : DEFAULTS);
      setFace(stored ? "view" : "create");
    } else {
      setError(failureMessage(outcome.failure, "Unknown load error"));
      setFace("create");
    }
  });

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    setBusy(true);
    setError(null);
    try {
      const companies = await services.getCompanyService();
      const saved =
        face === "edit" && company
          ? await companies.updateCompany({ companyId: company.companyId, ...fields })
          : await companies.createCompany(fields);
      setCompany(saved);
      setFields(fieldsOf(saved));
      setFace("view");
    } catch (failure) {
      setError(failureMessage(failure));
    } finally {
      setBusy(false);
    }
  };

  const set = (key: keyof Fields) => (value: string) =>
    setFields((current) => ({ ...current, [key]: value }));

  return (
    <section className="company-panel" aria-labelledby="company-heading">
      <h2 id="company-heading">会社をつくる</h2>
      <p className="muted">
        下はもう入っています。内容を変えなくて大丈夫です。「会社を作成」を1回押したら終わりです。
      </p>
      {face === "loading" && <p>読み込み中…</p>}
      <ErrorLine text={error} />
      {face === "view" && company && (
        <>
          <p className="ok-msg">会社ができました。</p>
          <dl className="guided-pairs">
            <dt>会社名</dt>
            <dd>{company.name}</dd>
            <dt>あなたの呼び名</dt>
            <dd>{company.ownerDisplayName}</dd>
          </dl>
          <div className="guided-actions">
            <button type="button" className="primary-cta" onClick={onDone}>
              ホームへ戻る（完了）
            </button>
            <button type="button" onClick={() => setFace("edit")}>
              直す
            </button>
          </div>
          <p className="muted">{say("次はホームの緑ボタンから続けてください。")}</p>
        </>
      )}
      {(face === "create" || face === "edit") && (
        <form className="guided-form" onSubmit={submit}>
          <label>
            <span>
              会社名 <span className="required-mark">*</span>
            </span>
            <input
              value={fields.name}
              maxLength={120}
              aria-required="true"
              onChange={(event) => set("name")(event.target.value)}
            />
          </label>
          <label>
            <span>
              あなたの呼び名 <span className="required-mark">*</span>
            </span>
            <input
              value={fields.ownerDisplayName}
              maxLength={120}
              aria-required="true"
              placeholder="例: たろう"
              onChange={(event) => set("ownerDisplayName")(event.target.value)}
            />
          </label>
          <label>
            <span>ひとこと説明（書かなくてもOK）</span>
            <textarea
              rows={3}
              value={fields.description}
              maxLength={500}
              placeholder="例: 朝活メディア"
              onChange={(event) => set("description")(event.target.value)}
            />
          </label>
          <div className="guided-actions">
            <button type="submit" disabled={busy}>
              {face === "create" ? "会社を作成" : "保存"}
            </button>
            {face === "edit" && company && (
              <button
                type="button"
                onClick={() => {
                  setFields(fieldsOf(company));
                  setFace("view");
                  setError(null);
                }}
              >
                キャンセル
              </button>
            )}
          </div>
        </form>
      )}
    </section>
  );
}
