// The three families ship with the app; each face is split by unicode-range, so a page fetches
// only the subsets of the characters it shows. DotGothic16 is the office's pixel font.
import "@fontsource/ibm-plex-sans-jp/400.css";
import "@fontsource/ibm-plex-sans-jp/500.css";
import "@fontsource/ibm-plex-sans-jp/600.css";
import "@fontsource/ibm-plex-sans-jp/700.css";
import "@fontsource/shippori-mincho/500.css";
import "@fontsource/shippori-mincho/700.css";
import "@fontsource/dotgothic16/400.css";
