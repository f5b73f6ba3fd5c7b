// Draws the app icon at the sizes the desktops and Windows ask for: PNGs for the hicolor theme
// and one .ico for the Windows program and its installer. The shapes are those of
// packaging/local.wrenmoor.companyos.svg (a 128-unit square), rendered with 4×4 supersampling.
import { mkdirSync, writeFileSync } from "node:fs";
import { dirname } from "node:path";
import { Raster, writePng } from "./raster.mjs";

const PACKAGING = new URL("../../packaging/", import.meta.url).pathname;
const PNG_SIZES = [16, 24, 32, 48, 64, 128, 256, 512];
const ICO_SIZES = [16, 24, 32, 48, 64, 256];

const FILL = [0x2f, 0x6f, 0x4f];
const EDGE = [0x1f, 0x4d, 0x36];
const MARK = [0xff, 0xff, 0xff];
const BOX = { x: 8, y: 8, size: 112, radius: 24, edge: 4 };
const W_POINTS = [
  [28, 40],
  [42, 92],
  [54, 58],
  [64, 92],
  [74, 58],
  [86, 92],
  [100, 40],
];
const W_HALF_WIDTH = 4.5;

/** Signed distance from a point to the rounded box: negative inside. */
function boxDistance(x, y) {
  const half = BOX.size / 2;
  const qx = Math.abs(x - (BOX.x + half)) - (half - BOX.radius);
  const qy = Math.abs(y - (BOX.y + half)) - (half - BOX.radius);
  const outside = Math.hypot(Math.max(qx, 0), Math.max(qy, 0));
  return outside + Math.min(Math.max(qx, qy), 0) - BOX.radius;
}

function segmentDistance(x, y, [ax, ay], [bx, by]) {
  const dx = bx - ax;
  const dy = by - ay;
  const t = Math.max(0, Math.min(1, ((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy)));
  return Math.hypot(x - (ax + t * dx), y - (ay + t * dy));
}

/** The colour at one point of the 128-unit design, or null where it is transparent. */
function colourAt(x, y) {
  let onMark = false;
  for (let i = 1; i < W_POINTS.length && !onMark; i++)
    onMark = segmentDistance(x, y, W_POINTS[i - 1], W_POINTS[i]) <= W_HALF_WIDTH;
  if (onMark) return MARK;
  const d = boxDistance(x, y);
  if (Math.abs(d) <= BOX.edge / 2) return EDGE;
  return d < 0 ? FILL : null;
}

function drawIcon(size) {
  const raster = new Raster(size, size);
  const samples = 4;
  const scale = 128 / size;
  for (let py = 0; py < size; py++) {
    for (let px = 0; px < size; px++) {
      const sum = [0, 0, 0];
      let covered = 0;
      for (let sy = 0; sy < samples; sy++) {
        for (let sx = 0; sx < samples; sx++) {
          const colour = colourAt(
            (px + (sx + 0.5) / samples) * scale,
            (py + (sy + 0.5) / samples) * scale,
          );
          if (!colour) continue;
          covered++;
          for (let c = 0; c < 3; c++) sum[c] += colour[c];
        }
      }
      if (covered === 0) continue;
      raster.set(px, py, [
        Math.round(sum[0] / covered),
        Math.round(sum[1] / covered),
        Math.round(sum[2] / covered),
        Math.round((covered / (samples * samples)) * 255),
      ]);
    }
  }
  return raster;
}

/** One icon image as Windows stores it: a 32-bit bottom-up DIB with an all-clear AND mask. */
function dibImage(raster) {
  const { width, height } = raster;
  const maskRow = Math.ceil(width / 32) * 4;
  const image = Buffer.alloc(40 + width * height * 4 + maskRow * height);
  image.writeUInt32LE(40, 0);
  image.writeInt32LE(width, 4);
  image.writeInt32LE(height * 2, 8);
  image.writeUInt16LE(1, 12);
  image.writeUInt16LE(32, 14);
  image.writeUInt32LE(width * height * 4 + maskRow * height, 20);
  for (let y = 0; y < height; y++) {
    for (let x = 0; x < width; x++) {
      const [r, g, b, a] = raster.get(x, y);
      const at = 40 + ((height - 1 - y) * width + x) * 4;
      image[at] = b;
      image[at + 1] = g;
      image[at + 2] = r;
      image[at + 3] = a;
    }
  }
  return image;
}

function writeIco(rasters, path) {
  const images = rasters.map(dibImage);
  const header = Buffer.alloc(6 + 16 * images.length);
  header.writeUInt16LE(1, 2);
  header.writeUInt16LE(images.length, 4);
  let offset = header.length;
  images.forEach((image, i) => {
    const entry = 6 + 16 * i;
    const size = rasters[i].width;
    header[entry] = size >= 256 ? 0 : size;
    header[entry + 1] = size >= 256 ? 0 : size;
    header.writeUInt16LE(1, entry + 4);
    header.writeUInt16LE(32, entry + 6);
    header.writeUInt32LE(image.length, entry + 8);
    header.writeUInt32LE(offset, entry + 12);
    offset += image.length;
  });
  mkdirSync(dirname(path), { recursive: true });
  writeFileSync(path, Buffer.concat([header, ...images]));
}

for (const size of PNG_SIZES) {
  writePng(drawIcon(size), `${PACKAGING}icons/${size}x${size}/local.wrenmoor.companyos.png`);
}
writeIco(ICO_SIZES.map(drawIcon), `${PACKAGING}windows/wrenmoor.ico`);
