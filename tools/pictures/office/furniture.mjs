// Furniture and the owner's set, drawn on small pixel rasters with a handful of shapes.
import { Raster } from "../raster.mjs";
import { expandRows, hex, paintGrid } from "./pixel-grid.mjs";
import { femaleStand, maleStand, palettes } from "./figures.mjs";

const ink = hex("#22182a");
const wood = {
  hi: hex("#d9955a"),
  light: hex("#b8743f"),
  mid: hex("#8c4f29"),
  dark: hex("#5e3018"),
};
const mahogany = {
  hi: hex("#c8683e"),
  light: hex("#9c4426"),
  mid: hex("#74301c"),
  dark: hex("#4a1c12"),
};
const gold = { hi: hex("#fff0a0"), light: hex("#f2c94c"), dark: hex("#b0801e") };
const paper = { light: hex("#fbfaf4"), shade: hex("#d4d0c4") };

/** A filled box with a one-pixel outline. */
function box(r, x, y, w, h, fill, outline = ink) {
  r.fillRect(x, y, w, h, outline);
  r.fillRect(x + 1, y + 1, w - 2, h - 2, fill);
}

function hline(r, x, y, w, colour) {
  r.fillRect(x, y, w, 1, colour);
}

function papers(r, x, y) {
  box(r, x, y + 1, 9, 5, paper.light, paper.shade);
  box(r, x + 1, y, 8, 5, paper.light, paper.shade);
  for (let row = 1; row < 4; row++) hline(r, x + 3, y + row, 4, paper.shade);
}

/** The writers' desk: a small wooden desk with a monitor, papers and a chair behind it (36×36). */
export function drawDesk() {
  const r = new Raster(36, 36);
  const chair = { light: hex("#5c7aa8"), mid: hex("#3c5684"), dark: hex("#2a3c60") };
  // chair back, seen over the desk: rounded at the top, padded, with a seam across
  box(r, 5, 4, 12, 13, chair.mid);
  for (const [x, inner] of [
    [5, 6],
    [16, 15],
  ]) {
    r.set(x, 4, [0, 0, 0, 0]);
    r.set(inner, 5, ink);
  }
  r.fillRect(7, 5, 8, 1, chair.light);
  r.fillRect(6, 6, 2, 6, chair.light);
  r.fillRect(7, 11, 9, 1, chair.dark);
  r.fillRect(6, 12, 10, 4, chair.dark);
  r.fillRect(8, 13, 6, 1, chair.mid);
  // monitor
  const shell = { light: hex("#ece4cc"), mid: hex("#c8bc9c"), dark: hex("#948868") };
  box(r, 18, 2, 14, 12, shell.mid);
  r.fillRect(19, 3, 12, 1, shell.light);
  box(r, 20, 4, 10, 7, hex("#2d6f6a"));
  r.fillRect(21, 5, 8, 5, hex("#49a596"));
  r.fillRect(22, 6, 4, 1, hex("#bff0d8"));
  r.fillRect(22, 8, 6, 1, hex("#9ad8c4"));
  box(r, 22, 13, 6, 3, shell.dark);
  // desk top
  box(r, 1, 15, 34, 8, wood.light);
  hline(r, 2, 16, 32, wood.hi);
  hline(r, 2, 21, 32, wood.mid);
  papers(r, 4, 16);
  box(r, 26, 16, 4, 4, hex("#e8e8f0")); // mug
  r.set(27, 17, hex("#8a5030"));
  r.set(28, 17, hex("#8a5030"));
  r.set(30, 17, ink);
  r.set(30, 18, ink);
  // front: a drawer unit on the right, open legroom on the left
  box(r, 1, 22, 34, 4, wood.mid);
  hline(r, 2, 23, 32, wood.light);
  box(r, 21, 25, 14, 10, wood.mid);
  box(r, 23, 27, 10, 3, wood.light);
  r.fillRect(27, 28, 2, 1, gold.light);
  box(r, 23, 30, 10, 3, wood.light);
  r.fillRect(27, 31, 2, 1, gold.light);
  box(r, 2, 25, 4, 10, wood.dark);
  r.fillRect(3, 26, 1, 8, wood.mid);
  r.fillRect(6, 25, 15, 1, wood.dark); // shadow under the top
  return r;
}

/** The owner seated in a tall leather chair behind a grand executive desk (64×64). */
export { box, hline, papers, wood, gold, ink };

export function drawOwnerSet(sex) {
  const r = new Raster(64, 64);
  const leather = {
    hi: hex("#4f9a72"),
    light: hex("#2f7552"),
    mid: hex("#21583d"),
    dark: hex("#153a28"),
  };
  // chair back, rounded at the top, tufted with gold studs
  box(r, 14, 4, 36, 32, leather.mid);
  for (const [x, w] of [
    [14, 3],
    [47, 3],
  ])
    r.fillRect(x, 4, w, 2, [0, 0, 0, 0]);
  r.fillRect(16, 4, 32, 1, ink);
  r.set(15, 5, ink);
  r.set(48, 5, ink);
  r.set(14, 6, ink);
  r.set(49, 6, ink);
  r.fillRect(16, 5, 32, 2, leather.light);
  r.fillRect(17, 5, 8, 1, leather.hi);
  r.fillRect(15, 30, 34, 5, leather.dark);
  for (let y = 9; y < 30; y += 6)
    for (let x = 18 + ((y / 3) % 2) * 3; x < 47; x += 6) {
      r.set(x, y, gold.light);
      r.set(x + 1, y + 1, leather.dark);
    }
  // the person, from the head to the chest
  const grid = expandRows(sex === "female" ? femaleStand : maleStand, 32).slice(0, 25);
  paintGrid(r, grid, ownerPalette(sex), 16, 9);
  // desk top
  box(r, 1, 33, 62, 8, mahogany.light);
  hline(r, 2, 34, 60, mahogany.hi);
  hline(r, 2, 39, 60, mahogany.mid);
  papers(r, 6, 34);
  papers(r, 8, 33);
  // hands resting on the desk
  const skin = palettes[sex].L;
  for (const x of [22, 37]) {
    box(r, x, 33, 5, 4, skin);
    r.set(x + 1, 35, palettes[sex].S);
  }
  // inkwell and quill
  box(r, 50, 35, 5, 4, hex("#2a3050"));
  r.set(51, 36, hex("#6a78b0"));
  for (let i = 0; i < 5; i++) r.set(54 + i, 34 - i, paper.light);
  r.set(55, 32, paper.shade);
  r.set(57, 30, paper.shade);
  // gold name plate
  box(r, 27, 37, 10, 4, gold.light, gold.dark);
  hline(r, 29, 38, 6, gold.dark);
  // front with gold trim and two panels
  box(r, 1, 40, 62, 20, mahogany.mid);
  hline(r, 2, 41, 60, gold.light);
  hline(r, 2, 42, 60, gold.dark);
  for (const x of [5, 34]) {
    box(r, x, 45, 25, 12, mahogany.dark);
    box(r, x + 2, 47, 21, 8, mahogany.light);
    hline(r, x + 3, 48, 19, mahogany.hi);
  }
  box(r, 29, 47, 6, 8, gold.light, gold.dark);
  r.fillRect(31, 49, 2, 4, gold.hi);
  box(r, 0, 59, 64, 5, mahogany.dark);
  hline(r, 1, 60, 62, mahogany.mid);
  return r;
}

function ownerPalette(sex) {
  const suit =
    sex === "female"
      ? {
          u: hex("#c0506a"),
          C: hex("#8e2a44"),
          c: hex("#5e1a2e"),
          R: hex("#f2c94c"),
          r: hex("#b0801e"),
        }
      : {
          u: hex("#6a6a80"),
          C: hex("#44445a"),
          c: hex("#2c2c3c"),
          R: hex("#f2c94c"),
          r: hex("#b0801e"),
        };
  return { ...palettes[sex], ...suit };
}
