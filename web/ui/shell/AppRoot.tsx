import { useEffect, useState } from "react";
import { AppShell } from "./AppShell";
import { OTHER_TAB_TEXT, useEngineLease } from "./engine-lease";
import { UiThemeContext } from "./look-words";
import { useServices } from "./services";
import { beginStartUp, type StartUp } from "./start-up";
import { applyUiTheme, hasTagLine, readUiTheme, storeUiTheme, type UiThemeId } from "./ui-theme";
import { GUIDED_STATE } from "./views";

export interface AppRootProps {
  /** The start-up the page began before drawing; without it, the root begins its own. */
  startUp?: StartUp;
}

export function AppRoot({ startUp }: AppRootProps) {
  const services = useServices();
  const [theme, setTheme] = useState<UiThemeId>(() => readUiTheme());
  const [started] = useState(() => startUp ?? beginStartUp(services, GUIDED_STATE ?? undefined));
  useEffect(() => (startUp ? undefined : () => started.lease.release()), [startUp, started]);
  const lease = useEngineLease(started.lease);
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
          <AppShell theme={theme} onThemeChange={changeTheme} startUp={started} />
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
