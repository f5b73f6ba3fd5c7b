// The office room (240×135, shown at ×4): wallpapered back wall with windows, shelves and a
// double door at the centre, a tiled floor and a red carpet running from the front to the door.
import { Raster, seededRandom } from "../raster.mjs";
import { hex } from "./pixel-grid.mjs";
import { box, gold, hline, ink, wood } from "./furniture.mjs";

const W = 240;
const H = 135;
const WALL_BOTTOM = 46;
const DOOR = { x: 104, w: 32, top: 6 };
const CARPET = { x: 100, w: 40 };

function wall(r) {
  const paper = hex("#efe2c4");
  const stripe = hex("#e2d1aa");
  r.fillRect(0, 0, W, WALL_BOTTOM, paper);
  for (let x = 3; x < W; x += 8) r.fillRect(x, 4, 1, 30, stripe);
  r.fillRect(0, 0, W, 4, wood.dark);
  hline(r, 0, 3, W, wood.mid);
  // wainscot
  r.fillRect(0, 34, W, 11, wood.mid);
  hline(r, 0, 33, W, wood.hi);
  hline(r, 0, 34, W, wood.light);
  for (let x = 2; x < W; x += 16) {
    box(r, x, 36, 13, 7, wood.mid, wood.dark);
    hline(r, x + 1, 37, 11, wood.light);
  }
  r.fillRect(0, 44, W, 2, wood.dark);
}

function floor(r) {
  const random = seededRandom(7);
  const tones = [hex("#dcccaa"), hex("#cdbb95")];
  const grout = hex("#a48f6a");
  const shine = hex("#ece0c4");
  for (let ty = 0; WALL_BOTTOM + ty * 14 < H; ty++)
    for (let tx = 0; tx * 16 < W + 16; tx++) {
      const x = tx * 16 - (ty % 2) * 8;
      const y = WALL_BOTTOM + ty * 14;
      r.fillRect(x, y, 16, 14, tones[(tx + ty) % 2]);
      hline(r, x, y, 16, grout);
      r.fillRect(x, y, 1, 14, grout);
      hline(r, x + 1, y + 1, 14, shine);
      for (let n = 0; n < 3; n++)
        r.set(x + 2 + Math.floor(random() * 12), y + 3 + Math.floor(random() * 9), grout);
    }
  // the wall casts a soft band of shade on the floor
  for (let y = 0; y < 4; y++)
    for (let x = 0; x < W; x++) r.blend(x, WALL_BOTTOM + y, [60, 40, 30], 0.28 - y * 0.06);
}

function carpet(r) {
  const red = hex("#b8323a");
  const deep = hex("#84202c");
  const { x, w } = CARPET;
  r.fillRect(x, WALL_BOTTOM - 1, w, H - WALL_BOTTOM + 1, red);
  r.fillRect(x, WALL_BOTTOM - 1, 2, H, deep);
  r.fillRect(x + w - 2, WALL_BOTTOM - 1, 2, H, deep);
  r.fillRect(x + 3, WALL_BOTTOM, 1, H, gold.light);
  r.fillRect(x + w - 4, WALL_BOTTOM, 1, H, gold.light);
  // a row of gold diamonds down the middle
  for (let cy = WALL_BOTTOM + 10; cy < H; cy += 14)
    for (let d = -2; d <= 2; d++) {
      const span = 2 - Math.abs(d);
      r.fillRect(x + w / 2 - span - 1, cy + d, span * 2 + 2, 1, d === 0 ? gold.light : gold.dark);
    }
  // a lighter edge where the carpet meets the door
  hline(r, x, WALL_BOTTOM - 1, w, hex("#d04a50"));
}

function door(r) {
  const { x, w, top } = DOOR;
  const frame = wood.dark;
  r.fillRect(x - 3, top, w + 6, WALL_BOTTOM - top, frame);
  r.fillRect(x - 2, top + 1, w + 4, WALL_BOTTOM - top - 1, wood.mid);
  r.fillRect(x, top + 3, w, WALL_BOTTOM - top - 3, ink);
  const leaf = { light: hex("#a45a30"), mid: hex("#7c4122"), dark: hex("#55291a") };
  for (const lx of [x + 1, x + w / 2 + 1]) {
    const lw = w / 2 - 2;
    r.fillRect(lx, top + 4, lw, WALL_BOTTOM - top - 4, leaf.mid);
    for (const py of [top + 7, top + 22]) {
      box(r, lx + 2, py, lw - 4, 12, leaf.dark, leaf.dark);
      r.fillRect(lx + 3, py + 1, lw - 6, 10, leaf.light);
      hline(r, lx + 3, py + 1, lw - 6, hex("#c07448"));
    }
  }
  r.fillRect(x + w / 2 - 3, top + 21, 2, 3, gold.light);
  r.fillRect(x + w / 2 + 1, top + 21, 2, 3, gold.light);
  // plate above the door
  box(r, x + 8, 1, w - 16, 5, gold.light, gold.dark);
  hline(r, x + 10, 3, w - 20, gold.dark);
}

function windowAt(r, x) {
  const y = 8;
  const w = 36;
  const h = 22;
  box(r, x, y, w, h, hex("#f8f4ea"));
  const sky = [hex("#8ec8ee"), hex("#a8d6f4"), hex("#c4e6fa"), hex("#dcf2ff")];
  for (let row = 0; row < h - 4; row++)
    r.fillRect(x + 2, y + 2 + row, w - 4, 1, sky[Math.floor((row * 4) / (h - 4))]);
  // a cloud
  r.fillRect(x + 6, y + 6, 8, 2, hex("#ffffff"));
  r.fillRect(x + 8, y + 5, 4, 1, hex("#ffffff"));
  r.fillRect(x + 22, y + 10, 6, 2, hex("#ffffff"));
  r.fillRect(x + w / 2 - 1, y + 1, 2, h - 2, hex("#f8f4ea"));
  r.fillRect(x + 1, y + h / 2, w - 2, 2, hex("#f8f4ea"));
  // curtains
  const cloth = { light: hex("#c84650"), mid: hex("#9a2c38"), dark: hex("#6a1a26") };
  for (const cx of [x - 4, x + w - 3]) {
    box(r, cx, y - 2, 7, h + 5, cloth.mid);
    r.fillRect(cx + 2, y - 1, 1, h + 3, cloth.light);
    r.fillRect(cx + 4, y - 1, 1, h + 3, cloth.dark);
  }
  box(r, x - 6, y - 4, w + 12, 3, gold.light, gold.dark);
  // sill
  box(r, x - 2, y + h, w + 4, 3, wood.light);
}

function bookshelf(r, x, random) {
  const w = 30;
  const top = 8;
  box(r, x, top, w, WALL_BOTTOM - top + 1, wood.dark);
  r.fillRect(x + 1, top + 1, w - 2, 2, wood.light);
  const spines = ["#3c5a9a", "#b8323a", "#2f7552", "#e0b040", "#7a4a9a", "#f0ece0", "#c06030"].map(
    hex,
  );
  for (let shelf = 0; shelf < 3; shelf++) {
    const base = top + 12 + shelf * 12;
    r.fillRect(x + 2, base - 9, w - 4, 9, hex("#3a2012"));
    let bx = x + 2;
    while (bx < x + w - 4) {
      const bw = 2 + Math.floor(random() * 2);
      const bh = 5 + Math.floor(random() * 4);
      const colour = spines[Math.floor(random() * spines.length)];
      r.fillRect(bx, base - bh, bw, bh, colour);
      r.fillRect(
        bx,
        base - bh,
        1,
        bh,
        colour.map((c) => Math.min(255, c + 40)),
      );
      bx += bw + (random() < 0.2 ? 2 : 0);
    }
    r.fillRect(x + 1, base, w - 2, 2, wood.light);
    hline(r, x + 1, base + 1, w - 2, wood.mid);
  }
}

/** A round, leafy pot plant: three overlapping blobs of leaves over a clay pot. */
function plant(r, x, y, size) {
  const leaf = {
    dark: hex("#22603a"),
    mid: hex("#3c8e4a"),
    light: hex("#6cc060"),
    hi: hex("#a8e08a"),
  };
  const pot = { light: hex("#d88a50"), mid: hex("#b0603a"), dark: hex("#7a3c22") };
  const blobs = [
    [x - size * 0.45, y - size * 0.45, size * 0.55],
    [x + size * 0.45, y - size * 0.45, size * 0.55],
    [x, y - size * 0.85, size * 0.6],
  ];
  const inside = (px, py, grow) =>
    blobs.some(([bx, by, br]) => (px - bx) ** 2 + (py - by) ** 2 <= (br + grow) ** 2);
  const random = seededRandom(x * 31 + y);
  for (let py = Math.floor(y - size * 2); py <= y; py++)
    for (let px = Math.floor(x - size * 1.2); px <= x + size * 1.2; px++) {
      if (inside(px, py, 0)) {
        const lit = (px - x) * -0.5 + (py - (y - size)) * -1 + random() * size * 0.8;
        r.set(px, py, lit > size * 0.5 ? leaf.light : lit > -size * 0.1 ? leaf.mid : leaf.dark);
        if (random() < 0.06) r.set(px, py, leaf.hi);
      } else if (inside(px, py, 1)) r.set(px, py, ink);
    }
  const pw = Math.max(6, Math.round(size * 1.1));
  const ph = Math.max(5, Math.round(size * 0.8));
  box(r, Math.round(x - pw / 2), y, pw, ph, pot.mid);
  r.fillRect(Math.round(x - pw / 2) + 1, y + 1, 2, ph - 2, pot.light);
  box(r, Math.round(x - pw / 2) - 1, y - 1, pw + 2, 3, pot.light, pot.dark);
}

function cabinet(r, x) {
  const metal = { light: hex("#c4ccc4"), mid: hex("#98a49c"), dark: hex("#6a766e") };
  box(r, x, 18, 24, WALL_BOTTOM - 17, metal.mid);
  r.fillRect(x + 1, 19, 22, 1, metal.light);
  for (let d = 0; d < 3; d++) {
    box(r, x + 2, 21 + d * 8, 20, 7, metal.light, metal.dark);
    r.fillRect(x + 9, 23 + d * 8, 6, 2, metal.dark);
  }
  // a clock on the wall above
  box(r, x + 7, 6, 10, 10, hex("#fbf6e6"), wood.dark);
  r.fillRect(x + 11, 8, 1, 4, ink);
  r.fillRect(x + 12, 11, 3, 1, ink);
}

function picture(r, x) {
  box(r, x, 9, 22, 16, gold.light, gold.dark);
  r.fillRect(x + 2, 11, 18, 12, hex("#9ed0e8"));
  r.fillRect(x + 2, 18, 18, 5, hex("#5a9a58"));
  for (let i = 0; i < 6; i++)
    r.fillRect(x + 6 + i, 17 - Math.min(i, 5 - i), 1, 1 + Math.min(i, 5 - i), hex("#f8f8ff"));
}

export function drawRoom() {
  const r = new Raster(W, H);
  const random = seededRandom(11);
  wall(r);
  windowAt(r, 12);
  windowAt(r, 192);
  bookshelf(r, 62, random);
  picture(r, 150);
  cabinet(r, 76 + 98);
  door(r);
  plant(r, 96, 38, 6);
  plant(r, 144, 38, 6);
  floor(r);
  carpet(r);
  plant(r, 14, 124, 10);
  plant(r, 226, 124, 10);
  return r;
}
