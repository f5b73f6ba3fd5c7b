import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import "../styles/base.css";
import "../styles/shell.css";
import "../styles/themes.css";
import { appServices } from "../infra/composition-root";
import { AppRoot } from "./shell/AppRoot";
import { beginStartUp } from "./shell/start-up";
import { applyUiTheme, readUiTheme } from "./shell/ui-theme";
import { GUIDED_STATE } from "./shell/views";

// The engine's lease and the first reads go out before anything is drawn.
const startUp = beginStartUp(appServices, GUIDED_STATE ?? undefined);

// The theme is applied before the first paint so the page never flashes the default look.
applyUiTheme(readUiTheme());

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <AppRoot startUp={startUp} />
  </StrictMode>,
);
