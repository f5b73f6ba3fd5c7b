// The three looks of the page. The chosen id lives in page-local storage and is applied as the
// `data-ui-theme` attribute of the root element, which every theme rule of the style sheets
// selects on.

export type UiThemeId = "softworld" | "parchment" | "classic";

export interface UiTheme {
  id: UiThemeId;
  label: string;
  blurb: string;
}

export const UI_THEMES: readonly UiTheme[] = [
  {
    id: "softworld",
    label: "緑寄り（本番）",
    blurb: "クリーム台＋フォレスト緑。サイト幅で見やすい既定です。",
  },
  {
    id: "parchment",
    label: "黄味寄り（本番）",
    blurb: "黄色っぽい紙面感（茶文字・テラコッタCTA）。緑と同じ幅です。",
  },
  {
    id: "classic",
    label: "シンプル（旧い事務UI）",
    blurb: "以前の見た目。合わなければ緑／黄へ戻してください。",
  },
];

export const DEFAULT_UI_THEME: UiThemeId = "softworld";
export const UI_THEME_KEY = "uiTheme.v2";
const RETIRED_UI_THEME_KEY = "uiTheme.v1";

function isUiThemeId(value: unknown): value is UiThemeId {
  return UI_THEMES.some((theme) => theme.id === value);
}

/**
 * The stored theme, or the default. An invalid stored value stays until the owner picks a theme;
 * the retired key is dropped so it can never be mistaken for a choice again.
 */
export function readUiTheme(storage: Storage = localStorage): UiThemeId {
  try {
    const stored = storage.getItem(UI_THEME_KEY);
    if (isUiThemeId(stored)) return stored;
    storage.removeItem(RETIRED_UI_THEME_KEY);
  } catch {
    // Storage may be unavailable (private mode, policy); the default look still works.
  }
  return DEFAULT_UI_THEME;
}

export function storeUiTheme(theme: UiThemeId, storage: Storage = localStorage): void {
  try {
    storage.setItem(UI_THEME_KEY, theme);
  } catch {
    // The choice still applies for this page load.
  }
}

export function applyUiTheme(theme: UiThemeId, root: HTMLElement = document.documentElement) {
  root.setAttribute("data-ui-theme", theme);
}

/** Whether the theme shows the brand's tag line (the two main looks do). */
export function hasTagLine(theme: UiThemeId): boolean {
  return theme !== "classic";
}
