// The owner's price list: what each model costs per million tokens, edited in place.
import { useState } from "react";
import type { ModelPrice, PriceInput } from "../../domain/usage";

export interface PriceListProps {
  prices: readonly ModelPrice[];
  busy: boolean;
  onSave(price: PriceInput): void;
}

type Side = "inputUsdPerMillion" | "outputUsdPerMillion";

export function PriceList({ prices, busy, onSave }: PriceListProps) {
  // What is typed shows until the field is left; then the stored list is shown again.
  const [typed, setTyped] = useState<Record<string, string>>({});

  const cell = (price: ModelPrice, side: Side, label: string) => {
    const key = `${price.providerId}/${price.modelId}/${side}`;
    return (
      <td>
        <input
          type="number"
          min="0"
          step="0.01"
          aria-label={`${price.modelId} の${label}`}
          value={typed[key] ?? String(price[side])}
          disabled={busy}
          onChange={(e) => setTyped({ ...typed, [key]: e.target.value })}
          onBlur={() => {
            const entered = typed[key];
            if (entered === undefined) return;
            setTyped((all) => Object.fromEntries(Object.entries(all).filter(([k]) => k !== key)));
            onSave({ ...price, [side]: entered.trim() === "" ? Number.NaN : Number(entered) });
          }}
        />
      </td>
    );
  };

  return (
    <details className="price-list">
      <summary>モデルの料金（100万トークンあたりのドル）</summary>
      <p className="muted">
        推定費用の計算に使います。OpenAI の料金が変わったら、ここを書き換えてください。
        表にないモデルは「料金不明」と表示されます。
      </p>
      <table className="node-table">
        <thead>
          <tr>
            <th>モデル</th>
            <th>入力</th>
            <th>出力</th>
          </tr>
        </thead>
        <tbody>
          {prices.map((price) => (
            <tr key={`${price.providerId}/${price.modelId}`}>
              <td>{price.modelId}</td>
              {cell(price, "inputUsdPerMillion", "入力の料金")}
              {cell(price, "outputUsdPerMillion", "出力の料金")}
            </tr>
          ))}
        </tbody>
      </table>
    </details>
  );
}
