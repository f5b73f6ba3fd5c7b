// The three families ship with the app; each face is split by unicode-range, so a page fetches
// only the subsets of the characters it shows. DotGothic16 is the office's pixel font. Only the
// weights the style sheets ask for are shipped (body 400, emphasis 600, bold 700): every face
// declared costs the browser style work at start-up, whether it is used or not.
import "@fontsource/ibm-plex-sans-jp/400.css";
import "@fontsource/ibm-plex-sans-jp/600.css";
import "@fontsource/ibm-plex-sans-jp/700.css";
import "@fontsource/shippori-mincho/700.css";
import "@fontsource/dotgothic16/400.css";
