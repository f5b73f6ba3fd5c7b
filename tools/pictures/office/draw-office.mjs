// Writes the office pictures into web/public/office/themes/dq6. Run: node office/draw-office.mjs
//
// Every picture is drawn on one grid: one art pixel is ART_PIXEL picture pixels, so the page can
// show them all at one whole multiple and the owner, the staff, the desks and the room share
// the same pixel size. Each drawing stands at the bottom centre of a canvas of its fixed size.
import { fileURLToPath } from "node:url";
import { join } from "node:path";
import { Raster, scaleNearest, writeJpeg, writePng } from "../raster.mjs";
import { gridRaster } from "./pixel-grid.mjs";
import {
  femaleBack,
  femaleSit,
  femaleStand,
  maleBack,
  maleSit,
  maleStand,
  palettes,
} from "./figures.mjs";
import { drawDesk, drawOwnerSet } from "./furniture.mjs";
import { drawRoom } from "./room.mjs";

const out = fileURLToPath(new URL("../../../web/public/office/themes/dq6/", import.meta.url));
const ART_PIXEL = 4;

/** The drawing at the bottom centre of a transparent canvas of the given art size. */
function onCanvas(drawing, size) {
  const canvas = new Raster(size, size);
  const left = Math.floor((size - drawing.width) / 2);
  const top = size - drawing.height;
  for (let y = 0; y < drawing.height; y++)
    for (let x = 0; x < drawing.width; x++) {
      const colour = drawing.get(x, y);
      if (colour[3] > 0) canvas.set(left + x, top + y, colour);
    }
  return canvas;
}

const write = (drawing, size, file) =>
  writePng(scaleNearest(onCanvas(drawing, size), ART_PIXEL), join(out, file));

const figures = {
  male: { stand: maleStand, back: maleBack, sit: maleSit },
  female: { stand: femaleStand, back: femaleBack, sit: femaleSit },
};
for (const sex of ["male", "female"]) {
  for (const pose of ["stand", "back", "sit"]) {
    const rows = figures[sex][pose];
    write(gridRaster(rows, palettes[sex], 32, rows.length), 64, `writer-${sex}-${pose}.png`);
  }
  write(drawOwnerSet(sex), 80, `ceo-${sex}-set.png`);
}
write(drawDesk(), 72, "desk-writer.png");
writeJpeg(scaleNearest(drawRoom(), ART_PIXEL), join(out, "office-room.jpg"), 92);
