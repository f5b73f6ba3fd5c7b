// Pixel grids written as text: one character per pixel, "." transparent. A row of half the
// sprite's width is mirrored onto the right half, so symmetric figures are written once.
import { Raster } from "../raster.mjs";

export function hex(text) {
  const v = parseInt(text.replace("#", ""), 16);
  return [(v >> 16) & 255, (v >> 8) & 255, v & 255];
}

/** Expands half rows into full rows of the given width. */
export function expandRows(rows, width) {
  return rows.map((row, y) => {
    if (row.length === width) return row;
    if (row.length * 2 === width) return row + [...row].reverse().join("");
    throw new Error(`row ${y} is ${row.length} wide, expected ${width} or ${width / 2}`);
  });
}

/** Paints a grid onto a raster at (left, top); characters missing from the palette are errors. */
export function paintGrid(raster, rows, palette, left = 0, top = 0) {
  rows.forEach((row, y) =>
    [...row].forEach((ch, x) => {
      if (ch === ".") return;
      const colour = palette[ch];
      if (!colour) throw new Error(`no colour for "${ch}" at ${x},${y}`);
      raster.set(left + x, top + y, colour);
    }),
  );
}

export function gridRaster(rows, palette, width, height = rows.length) {
  const raster = new Raster(width, height);
  paintGrid(raster, expandRows(rows, width), palette);
  return raster;
}
