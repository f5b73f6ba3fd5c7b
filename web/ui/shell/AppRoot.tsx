import { useState } from "react";
import { AppShell } from "./AppShell";
import { OTHER_TAB_TEXT, useEngineLease } from "./engine-lease";
import { UiThemeContext } from "./look-words";
import { applyUiTheme, hasTagLine, readUiTheme, storeUiTheme, type UiThemeId } from "./ui-theme";

export function AppRoot() {
  const [theme, setTheme] = useState<UiThemeId>(() => readUiTheme());
  const lease = useEngineLease();
  const changeTheme = (next: UiThemeId) => {
    setTheme(next);
    storeUiTheme(next);
    applyUiTheme(next);
  };
  return (
    <main className="container">
      <header className="app-header">
        <h1 className="brand">Wrenmoor</h1>
        {hasTagLine(theme) && <p className="brand-tag">社長の机から、やわらかく会社を回す</p>}
      </header>
      {lease === "held" && (
        <UiThemeContext.Provider value={theme}>
          <AppShell theme={theme} onThemeChange={changeTheme} />
        </UiThemeContext.Provider>
      )}
      {lease === "elsewhere" && (
        <p className="now-card other-tab" role="alert">
          {OTHER_TAB_TEXT}
        </p>
      )}
    </main>
  );
}
