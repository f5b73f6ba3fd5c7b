import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
// The three families ship with the app; each face is split by unicode-range, so a page fetches
// only the subsets of the characters it shows. DotGothic16 is the office's pixel font.
import "@fontsource/ibm-plex-sans-jp/400.css";
import "@fontsource/ibm-plex-sans-jp/500.css";
import "@fontsource/ibm-plex-sans-jp/600.css";
import "@fontsource/ibm-plex-sans-jp/700.css";
import "@fontsource/shippori-mincho/500.css";
import "@fontsource/shippori-mincho/700.css";
import "@fontsource/dotgothic16/400.css";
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
