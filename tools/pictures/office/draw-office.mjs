// Writes the office pictures into web/public/office/themes/dq6. Run: node office/draw-office.mjs
import { fileURLToPath } from "node:url";
import { join } from "node:path";
import { scaleNearest, writeJpeg, writePng } from "../raster.mjs";
import { gridRaster } from "./pixel-grid.mjs";
import { femaleBack, femaleStand, maleBack, maleStand, palettes } from "./figures.mjs";
import { drawDesk, drawOwnerSet } from "./furniture.mjs";
import { drawRoom } from "./room.mjs";

const out = fileURLToPath(new URL("../../../web/public/office/themes/dq6/", import.meta.url));

const figures = {
  male: { stand: maleStand, back: maleBack },
  female: { stand: femaleStand, back: femaleBack },
};
for (const sex of ["male", "female"]) {
  for (const pose of ["stand", "back"])
    writePng(
      scaleNearest(gridRaster(figures[sex][pose], palettes[sex], 32), 8),
      join(out, `writer-${sex}-${pose}.png`),
    );
  writePng(scaleNearest(drawOwnerSet(sex), 5), join(out, `ceo-${sex}-set.png`));
}
writePng(scaleNearest(drawDesk(), 8), join(out, "desk-writer.png"));
writeJpeg(scaleNearest(drawRoom(), 4), join(out, "office-room.jpg"), 92);
