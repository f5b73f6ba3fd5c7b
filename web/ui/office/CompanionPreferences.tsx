// The home dashboard's switches for the office companion beside the guided pages. Each change
// takes effect and is stored at once by the owner of the preference (the shell).

export interface CompanionChoice {
  enabled: boolean;
  side: "left" | "right";
}

export default function CompanionPreferences({
  value,
  onChange,
}: {
  value: CompanionChoice;
  onChange(next: CompanionChoice): void;
}) {
  return (
    <div className="companion-prefs">
      <label>
        <input
          type="checkbox"
          checked={value.enabled}
          onChange={(event) => onChange({ ...value, enabled: event.target.checked })}
        />
        他の画面でもオフィスの様子を表示（オフにするとオフィスタブのみ）
      </label>
      {value.enabled && (
        <fieldset className="companion-side" aria-label="オフィスの位置">
          <span>オフィスの位置:</span>
          {(
            [
              ["left", "左"],
              ["right", "右"],
            ] as const
          ).map(([side, label]) => (
            <label key={side}>
              <input
                type="radio"
                name="office-companion-side"
                checked={value.side === side}
                onChange={() => onChange({ ...value, side })}
              />
              {label}
            </label>
          ))}
        </fieldset>
      )}
    </div>
  );
}
