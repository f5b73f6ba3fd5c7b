import { describe, expect, it } from "vitest";
import { readUiTheme, UI_THEME_KEY } from "./ui-theme";

/** A storage holding the given entries; `throwing` makes every access fail. */
function storage(entries: Record<string, string>, throwing = false): Storage {
  const map = new Map(Object.entries(entries));
  const guard = () => {
    if (throwing) throw new Error("storage is unavailable");
  };
  return {
    get length() {
      return map.size;
    },
    clear: () => map.clear(),
    key: (index) => [...map.keys()][index] ?? null,
    getItem: (key) => (guard(), map.get(key) ?? null),
    setItem: (key, value) => (guard(), void map.set(key, value)),
    removeItem: (key) => (guard(), void map.delete(key)),
  };
}

describe("the stored UI theme", () => {
  it.each<[string, Record<string, string>, string, boolean]>([
    ["a valid id is used", { [UI_THEME_KEY]: "parchment", "uiTheme.v1": "x" }, "parchment", true],
    ["classic is a valid id", { [UI_THEME_KEY]: "classic" }, "classic", false],
    ["an unknown id falls back", { [UI_THEME_KEY]: "dark", "uiTheme.v1": "x" }, "softworld", false],
    ["no value falls back", { "uiTheme.v1": "parchment" }, "softworld", false],
  ])("%s", (_, entries, expected, keepsRetiredKey) => {
    const store = storage(entries);
    expect(readUiTheme(store)).toBe(expected);
    expect(store.getItem("uiTheme.v1") !== null).toBe(keepsRetiredKey);
    // An invalid value stays until the owner picks a theme.
    expect(store.getItem(UI_THEME_KEY)).toBe(entries[UI_THEME_KEY] ?? null);
  });

  it("falls back to softworld when storage cannot be read", () => {
    expect(readUiTheme(storage({ [UI_THEME_KEY]: "classic" }, true))).toBe("softworld");
  });
});
