// Texts that point at the primary button by its colour name the colour the current look gives
// it: green in two looks, terracotta (read as brown) in parchment.
import { createContext, useContext } from "react";
import type { UiThemeId } from "./ui-theme";

const PRIMARY_COLOUR: Record<UiThemeId, string> = {
  softworld: "緑",
  classic: "緑",
  parchment: "茶色",
};

/** The text with "緑ボタン" and "緑のボタン" naming the look's primary colour. */
export function inLookWords(text: string, theme: UiThemeId): string {
  const colour = PRIMARY_COLOUR[theme];
  if (colour === "緑") return text;
  return text.replaceAll(/緑の?ボタン/g, `${colour}のボタン`);
}

export const UiThemeContext = createContext<UiThemeId>("softworld");

/** Turns a text naming the green button into the words of the current look. */
export function useLookWords(): (text: string) => string {
  const theme = useContext(UiThemeContext);
  return (text) => inLookWords(text, theme);
}
