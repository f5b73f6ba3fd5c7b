// The AI connection: where the AI runs (OpenAI, or a server on this computer), the OpenAI
// settings, the API key (stored by the host, shown only as its masked tail), the local address
// and model, and the connection test. Every change rebuilds the task engine, so the next run
// uses the new provider state. The key store is not asked while the local connection is chosen,
// so the page works on a desktop without one.
import { useCallback, useEffect, useState } from "react";
import "../../styles/work.css";
import {
  type AiConnection,
  DEFAULT_MAX_OUTPUT_TOKENS,
  DEFAULT_TIMEOUT_MS,
  OPENAI_PROVIDER_ID,
  type ProviderSettings,
  type ProviderSettingsPatch,
  type SecretStatus,
} from "../../domain/ai";
import { useServices } from "../shell/services";
import { StatusBoxes, usePageActions } from "../shared/page-actions";
import { rejectionText } from "./work-texts";
import {
  MAX_PRICE_USD_PER_MILLION,
  type ModelPrice,
  type PriceInput,
  type SpendSummary,
} from "../../domain/usage";
import { askBeforeSpending } from "../spend/spend-guard";
import { PriceList } from "../spend/PriceList";
import { SpendSummaryCard } from "../spend/SpendSummaryCard";

export const MODEL_CHOICES: readonly { id: string; label: string }[] = [
  { id: "gpt-4o-mini", label: "gpt-4o-mini（推奨・低コスト）" },
  { id: "gpt-4o", label: "gpt-4o" },
  { id: "gpt-4.1-mini", label: "gpt-4.1-mini" },
  { id: "gpt-4.1", label: "gpt-4.1" },
];

type Editable = Required<ProviderSettingsPatch>;

function editable(settings: ProviderSettings): Editable {
  const { connection, modelId, localBaseUrl, localModelId } = settings;
  const { timeoutMs, maxOutputTokens, dailyBudgetUsd, enabled } = settings;
  return {
    connection,
    modelId,
    localBaseUrl,
    localModelId,
    timeoutMs,
    maxOutputTokens,
    dailyBudgetUsd,
    enabled,
  };
}

export const CONNECTION_CHOICES: readonly { id: AiConnection; label: string }[] = [
  { id: "openai", label: "OpenAI（APIキーで使う・少額課金の可能性あり）" },
  { id: "local", label: "この端末のAI（キー不要・料金なし・外部へ送らない）" },
];

export interface ProviderSettingsPageProps {
  /** Back to the home screen once the AI is ready, where the next step waits. */
  onDone?(): void;
}

export default function ProviderSettingsPage({ onDone }: ProviderSettingsPageProps) {
  const services = useServices();
  const actions = usePageActions(rejectionText);
  const [shown, setShown] = useState<Editable | null>(null);
  const [secret, setSecret] = useState<SecretStatus | null>(null);
  // Each part is read on its own: a keyring that cannot be reached hides only the key's state.
  const [secretFailure, setSecretFailure] = useState<string | null>(null);
  const [keyText, setKeyText] = useState("");
  const [spend, setSpend] = useState<SpendSummary | null>(null);
  const [prices, setPrices] = useState<readonly ModelPrice[]>([]);
  const [localModels, setLocalModels] = useState<readonly string[]>([]);
  // What the database holds: leaving a field unchanged saves nothing, so the click that left
  // it is not lost to a page gone busy.
  const [stored, setStored] = useState<Editable | null>(null);
  const showStored = (settings: ProviderSettings) => {
    if (!actions.isMounted()) return;
    setStored(editable(settings));
    setShown(editable(settings));
  };

  // The figures follow every change that moves them: the budget, a price, a connection test.
  const { isMounted } = actions;
  const loadSpend = useCallback(async () => {
    const usage = await services.getUsageService();
    const [summary, list] = await Promise.all([usage.spendSummary(), usage.listPrices()]);
    if (!isMounted()) return;
    setSpend(summary);
    setPrices(list);
  }, [services, isMounted]);

  const loadSecret = useCallback(async () => {
    const settings = await services.getProviderSettingsService();
    await settings.secretStatus(OPENAI_PROVIDER_ID).then(
      (read) => isMounted() && (setSecret(read), setSecretFailure(null)),
      (failure: unknown) => isMounted() && setSecretFailure(rejectionText(failure)),
    );
  }, [services, isMounted]);

  useEffect(() => {
    void actions.run(async () => {
      const settings = await services.getProviderSettingsService();
      const current = await settings.getOpenAiSettings();
      showStored(current);
      await Promise.all([loadSpend(), current.connection === "openai" && loadSecret()]);
    });
    // Loaded once when the page opens.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  // The change shows at once; a failed save puts the earlier value back.
  const save = (change: ProviderSettingsPatch) => {
    if (!shown) return;
    const unchanged = Object.entries(change).every(
      ([key, value]) => stored?.[key as keyof Editable] === value,
    );
    if (unchanged) return;
    const before = shown;
    const next = { ...shown, ...change };
    setShown(next);
    return actions.run(async () => {
      try {
        const settings = await services.getProviderSettingsService();
        const saved = await settings.saveOpenAiSettings(next);
        await services.resetTaskEngine();
        showStored(saved);
        actions.setMessage("設定を保存しました（次回の仕事実行から反映）。");
        await loadSpend();
        if (saved.connection === "openai" && before.connection !== "openai") await loadSecret();
      } catch (failure) {
        if (actions.isMounted()) setShown(before);
        throw failure;
      }
    });
  };

  const saveKey = () =>
    actions.run(async () => {
      const settings = await services.getProviderSettingsService();
      const status = await settings.setSecret(keyText, OPENAI_PROVIDER_ID);
      await services.resetTaskEngine();
      setKeyText("");
      setSecret(status);
      setSecretFailure(null);
      actions.setMessage(
        "APIキーをOSの資格情報ストアに保存しました。キーは画面・ログ・DBに残りません。",
      );
    });

  const deleteKey = async () => {
    if (!window.confirm("保存済みのOpenAI APIキーを削除しますか？")) return;
    await actions.run(async () => {
      const settings = await services.getProviderSettingsService();
      const status = await settings.deleteSecret(OPENAI_PROVIDER_ID);
      await services.resetTaskEngine();
      setSecret(status);
      actions.setMessage("APIキーを削除しました。");
    });
  };

  const testConnection = async () => {
    const question =
      "接続テストはOpenAIへ最小リクエストを送ります。少額の課金が発生する可能性があります。実行しますか？";
    // The test on this computer costs nothing and sends nothing out: no question.
    const local = shown?.connection === "local";
    if (!local && !(await askBeforeSpending(question, services.getUsageService))) return;
    await actions.run(async () => {
      const settings = await services.getProviderSettingsService();
      const result = await settings.connectionTest();
      if (result.ok) actions.setMessage(`接続テスト成功（model=${result.model}）。`);
      else actions.setError(`接続テスト失敗: ${rejectionText(result.message)}`);
    });
  };

  // A list that cannot be read leaves the model to be typed by hand.
  const readLocalModels = () =>
    actions.run(async () => {
      const result = await (await services.getProviderSettingsService()).localModels();
      if (!actions.isMounted()) return;
      if (result.ok) {
        setLocalModels(result.models);
        actions.setMessage(`この端末のAIのモデルを${result.models.length}件読み込みました。`);
      } else {
        setLocalModels([]);
        actions.setError(
          `モデル一覧を読めませんでした: ${rejectionText(result.message)}（モデル名は手で入力できます）`,
        );
      }
    });

  const savePrice = (price: PriceInput) => {
    const figures = [price.inputUsdPerMillion, price.outputUsdPerMillion];
    if (!figures.every((v) => Number.isFinite(v) && v >= 0 && v <= MAX_PRICE_USD_PER_MILLION)) {
      actions.setError(
        `料金は0から${MAX_PRICE_USD_PER_MILLION}までの数字で入力してください（100万トークンあたりのドル）。`,
      );
      return;
    }
    void actions.run(async () => {
      await (await services.getUsageService()).savePrice(price);
      await loadSpend();
      actions.setMessage("料金を保存しました（次の見積もりから反映）。");
    });
  };

  const configured = secret?.configured ?? false;
  const local = shown?.connection === "local";
  const ready =
    (shown?.enabled ?? false) && (local ? shown!.localModelId.trim() !== "" : configured);
  const numberField = (
    label: string,
    key: "timeoutMs" | "maxOutputTokens" | "dailyBudgetUsd",
    fallback: number,
    step?: string,
  ) => (
    <label className="field">
      {label}
      <input
        type="number"
        step={step}
        value={shown![key]}
        disabled={actions.busy}
        onChange={(e) => {
          const value = Number(e.target.value);
          setShown({ ...shown!, [key]: Number.isNaN(value) || value === 0 ? fallback : value });
        }}
        onBlur={() => void save({ [key]: shown![key] })}
      />
    </label>
  );

  return (
    <section className="tasks-page provider-settings-page">
      <h2>AIをつなぐ</h2>
      <p className="muted">
        APIキーはこのPCの安全な場所に保存します。キーの保存だけでは課金しません。
        実AIの依頼や接続テストのときだけ、確認のうえで外部へ送ります。
      </p>
      {/* The first steps are the OpenAI key's; the AI on this computer needs none of them. */}
      {!local && (
        <div className="work-card">
          <h3>はじめての手順</h3>
          <ol>
            <li>下に OpenAI の APIキーを貼って「キーを保存」（この操作だけでは課金しません）</li>
            <li>「有効にする」にチェックを入れる</li>
            <li>
              「接続テスト」や「社長AIに頼む」「実AI（課金の可能性あり）」は OpenAI
              へリクエストが行き、<strong>少額課金の可能性</strong>があります。
              実行時に確認ダイアログが出たら、内容を読んでから進めてください
            </li>
          </ol>
          <p className="muted">
            キーはこのPCの安全な場所（OSのキー保管）に保存されます。不要になったらこの画面の「キーを削除」から消してください。
          </p>
        </div>
      )}
      <StatusBoxes actions={actions} />
      {spend && <SpendSummaryCard summary={spend} onThisComputer={local} />}
      <p className="muted">
        使えるのは <strong>OpenAI</strong> と、<strong>この端末で動くAI</strong>
        （キー不要・料金なし）です（ほかの会社のAIは今後）。
      </p>
      {!shown ? (
        <p>読み込み中…</p>
      ) : (
        <div className="provider-card">
          <fieldset className="connection-choice">
            <legend>AIを動かす場所</legend>
            {CONNECTION_CHOICES.map((choice) => (
              <label key={choice.id} className="check">
                <input
                  type="radio"
                  name="ai-connection"
                  value={choice.id}
                  checked={shown.connection === choice.id}
                  disabled={actions.busy}
                  onChange={() => void save({ connection: choice.id })}
                />
                {choice.label}
              </label>
            ))}
          </fieldset>
          <h3>{local ? "この端末のAI" : "OpenAI"}</h3>
          {ready && (
            <p className="ok-msg">AIの準備ができました。ホームに戻ると、次の一歩が出ています。</p>
          )}
          {local ? (
            <LocalConnectionFields
              shown={shown}
              models={localModels}
              busy={actions.busy}
              onEdit={(change) => setShown({ ...shown, ...change })}
              onSave={(change) => void save(change)}
              onReadModels={() => void readLocalModels()}
            />
          ) : (
            <>
              <p>
                キー状態:{" "}
                {secretFailure
                  ? "読み取れませんでした"
                  : !secret
                    ? "確認中…"
                    : configured
                      ? `登録済み（${secret.maskedHint || "****"}）`
                      : "未登録"}
              </p>
              {secretFailure && (
                <p className="error" role="alert">
                  {secretFailure}
                </p>
              )}
              <label className="field">
                APIキー（保存後は再表示しません）
                <input
                  type="password"
                  autoComplete="off"
                  placeholder="sk-…"
                  value={keyText}
                  disabled={actions.busy}
                  onChange={(e) => setKeyText(e.target.value)}
                />
              </label>
              <div className="actions">
                <button
                  type="button"
                  className={configured ? undefined : "primary-cta"}
                  disabled={actions.busy || keyText.trim() === ""}
                  onClick={() => void saveKey()}
                >
                  キーを保存
                </button>
                <button
                  type="button"
                  disabled={actions.busy || !configured}
                  onClick={() => void deleteKey()}
                >
                  キーを削除
                </button>
              </div>
            </>
          )}
          <label className="check">
            <input
              type="checkbox"
              checked={shown.enabled}
              disabled={actions.busy}
              onChange={(e) => void save({ enabled: e.target.checked })}
            />
            有効にする
          </label>
          <details>
            <summary>くわしい設定（普段はそのままでOK）</summary>
            {!local && (
              <label className="field">
                モデル
                <select
                  value={shown.modelId}
                  disabled={actions.busy}
                  onChange={(e) => void save({ modelId: e.target.value })}
                >
                  {MODEL_CHOICES.map((m) => (
                    <option key={m.id} value={m.id}>
                      {m.label}
                    </option>
                  ))}
                </select>
              </label>
            )}
            {numberField("待ち時間の上限（ミリ秒）", "timeoutMs", DEFAULT_TIMEOUT_MS)}
            {numberField(
              "一度に書く長さの上限（トークン）",
              "maxOutputTokens",
              DEFAULT_MAX_OUTPUT_TOKENS,
            )}
            {!local && numberField("1日の目安予算（ドル）", "dailyBudgetUsd", 0, "0.1")}
          </details>
          {!local && <PriceList prices={prices} busy={actions.busy} onSave={savePrice} />}
          <div className="actions">
            <button
              type="button"
              disabled={actions.busy || (local ? shown.localModelId.trim() === "" : !configured)}
              onClick={() => void testConnection()}
            >
              {local ? "接続テスト" : "接続テスト（課金の可能性あり）"}
            </button>
            {onDone && (
              <button type="button" className={ready ? "primary-cta" : undefined} onClick={onDone}>
                ホームへ戻る（次へ）
              </button>
            )}
          </div>
        </div>
      )}
    </section>
  );
}

interface LocalConnectionFieldsProps {
  shown: Editable;
  models: readonly string[];
  busy: boolean;
  onEdit(change: ProviderSettingsPatch): void;
  onSave(change: ProviderSettingsPatch): void;
  onReadModels(): void;
}

function LocalConnectionFields(props: LocalConnectionFieldsProps) {
  const { shown, models, busy } = props;
  return (
    <div className="local-ai">
      <p className="muted">
        この端末で動くAIのアプリ（チャットのAPIを http://127.0.0.1:番号
        で出すもの）を使います。APIキーは送らず、依頼文もこの端末の外へは出ません。
      </p>
      <label className="field">
        アドレス（この端末の http:// だけ）
        <input
          type="text"
          inputMode="url"
          autoComplete="off"
          value={shown.localBaseUrl}
          disabled={busy}
          onChange={(e) => props.onEdit({ localBaseUrl: e.target.value })}
          onBlur={() => props.onSave({ localBaseUrl: shown.localBaseUrl })}
        />
      </label>
      <label className="field">
        モデル（一覧から選ぶか、名前を入力）
        <input
          type="text"
          list="local-ai-models"
          autoComplete="off"
          value={shown.localModelId}
          disabled={busy}
          onChange={(e) => props.onEdit({ localModelId: e.target.value })}
          onBlur={() => props.onSave({ localModelId: shown.localModelId })}
        />
        <datalist id="local-ai-models">
          {models.map((m) => (
            <option key={m} value={m} />
          ))}
        </datalist>
      </label>
      <div className="actions">
        <button type="button" disabled={busy} onClick={props.onReadModels}>
          モデル一覧を読み込む
        </button>
      </div>
    </div>
  );
}
