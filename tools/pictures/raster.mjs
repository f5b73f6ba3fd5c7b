// A plain RGBA raster and the two encoders the generators need. Every picture is drawn pixel by
// pixel in our own code; nothing is loaded from elsewhere.
import { writeFileSync, mkdirSync } from "node:fs";
import { dirname } from "node:path";
import jpeg from "jpeg-js";
import { PNG } from "pngjs";

export class Raster {
  constructor(width, height) {
    this.width = width;
    this.height = height;
    this.data = Buffer.alloc(width * height * 4);
  }

  /** Sets one pixel; colour is [r, g, b] or [r, g, b, a] with 0..255 channels. */
  set(x, y, [r, g, b, a = 255]) {
    if (x < 0 || y < 0 || x >= this.width || y >= this.height) return;
    const i = (y * this.width + x) * 4;
    this.data[i] = r;
    this.data[i + 1] = g;
    this.data[i + 2] = b;
    this.data[i + 3] = a;
  }

  get(x, y) {
    const i = (y * this.width + x) * 4;
    return [this.data[i], this.data[i + 1], this.data[i + 2], this.data[i + 3]];
  }

  /** Source-over blend of one colour with alpha 0..1 onto the pixel. */
  blend(x, y, [r, g, b], alpha) {
    if (x < 0 || y < 0 || x >= this.width || y >= this.height || alpha <= 0) return;
    const i = (y * this.width + x) * 4;
    const a = Math.min(1, alpha);
    this.data[i] = Math.round(this.data[i] * (1 - a) + r * a);
    this.data[i + 1] = Math.round(this.data[i + 1] * (1 - a) + g * a);
    this.data[i + 2] = Math.round(this.data[i + 2] * (1 - a) + b * a);
    this.data[i + 3] = Math.max(this.data[i + 3], Math.round(a * 255));
  }

  fillRect(x0, y0, w, h, colour) {
    for (let y = y0; y < y0 + h; y++) for (let x = x0; x < x0 + w; x++) this.set(x, y, colour);
  }
}

/** Draws a pixel grid scaled up by a whole factor with nearest-neighbour sampling. */
export function scaleNearest(source, factor) {
  const out = new Raster(source.width * factor, source.height * factor);
  for (let y = 0; y < out.height; y++)
    for (let x = 0; x < out.width; x++)
      out.set(x, y, source.get(Math.floor(x / factor), Math.floor(y / factor)));
  return out;
}

export function writePng(raster, path) {
  const png = new PNG({ width: raster.width, height: raster.height });
  raster.data.copy(png.data);
  mkdirSync(dirname(path), { recursive: true });
  writeFileSync(path, PNG.sync.write(png, { colorType: 6 }));
}

export function writeJpeg(raster, path, quality = 88) {
  const encoded = jpeg.encode(
    { data: raster.data, width: raster.width, height: raster.height },
    quality,
  );
  mkdirSync(dirname(path), { recursive: true });
  writeFileSync(path, encoded.data);
}

/** A small seeded random source, so every run of a generator draws the same picture. */
export function seededRandom(seed) {
  let state = seed >>> 0;
  return () => {
    state = (state + 0x6d2b79f5) >>> 0;
    let t = state;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}
