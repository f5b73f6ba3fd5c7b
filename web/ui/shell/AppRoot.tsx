import { useState } from "react";
import { AppShell } from "./AppShell";
import { OTHER_TAB_TEXT, useEngineLease } from "./engine-lease";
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
        <p className="brand">Wrenmoor</p>
        {hasTagLine(theme) && <p className="brand-tag">社長の机から、やわらかく会社を回す</p>}
      </header>
      {lease === "held" && <AppShell theme={theme} onThemeChange={changeTheme} />}
      {lease === "elsewhere" && (
        <p className="now-card other-tab" role="alert">
          {OTHER_TAB_TEXT}
        </p>
      )}
    </main>
  );
}
