import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import "../styles/fonts.css";
import "../styles/base.css";
import "../styles/shell.css";
import "../styles/themes.css";
import { AppRoot } from "./shell/AppRoot";
import { applyUiTheme, readUiTheme } from "./shell/ui-theme";

// The theme is applied before the first paint so the page never flashes the default look.
applyUiTheme(readUiTheme());

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <AppRoot />
  </StrictMode>,
);
