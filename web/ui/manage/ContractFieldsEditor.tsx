// Edits an input or output contract as rows of key, type, required and description. Every
// change hands the whole row list back.
import {
  CONTRACT_FIELD_TYPES,
  type ContractField,
  type ContractFieldType,
} from "../../domain/agents";

export interface ContractFieldsEditorProps {
  heading?: string;
  fields: readonly ContractField[];
  onChange(fields: ContractField[]): void;
  disabled?: boolean;
}

export function ContractFieldsEditor({
  heading,
  fields,
  onChange,
  disabled,
}: ContractFieldsEditorProps) {
  const change = (index: number, patch: Partial<ContractField>) =>
    onChange(fields.map((field, i) => (i === index ? { ...field, ...patch } : field)));
  const name = heading ?? "契約";
  return (
    <fieldset className="contract-editor" disabled={disabled}>
      {heading && <legend>{heading}</legend>}
      {fields.map((field, index) => (
        <div key={index} className="contract-row">
          <label>
            Key
            <input
              placeholder="snake_case"
              value={field.key}
              onChange={(event) => change(index, { key: event.target.value })}
            />
          </label>
          <label>
            Type
            <select
              value={field.type}
              onChange={(event) => change(index, { type: event.target.value as ContractFieldType })}
            >
              {CONTRACT_FIELD_TYPES.map((type) => (
                <option key={type} value={type}>
                  {type}
                </option>
              ))}
            </select>
          </label>
          <label className="contract-required">
            <input
              type="checkbox"
              checked={field.required}
              onChange={(event) => change(index, { required: event.target.checked })}
            />
            Required
          </label>
          <label>
            Description
            <input
              value={field.description}
              onChange={(event) => change(index, { description: event.target.value })}
            />
          </label>
          <button
            type="button"
            aria-label={`${name} ${index + 1} 行目を削除`}
            onClick={() => onChange(fields.filter((_, i) => i !== index))}
          >
            削除
          </button>
        </div>
      ))}
      <button
        type="button"
        onClick={() =>
          onChange([...fields, { key: "", type: "string", required: false, description: "" }])
        }
      >
        フィールド追加
      </button>
    </fieldset>
  );
}
