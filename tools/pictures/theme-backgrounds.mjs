// Draws the two theme backgrounds (1280×720 JPEG): a soft paper sky over layered rolling hills,
// forest greens for softworld and terracotta, gold and olive for parchment. The page lays them
// under its own tints, so they stay light and low in contrast.
//
//   node theme-backgrounds.mjs   (writes web/public/ui-themes/*-bg.jpg)
import { resolve } from "node:path";
import { Raster, seededRandom, writeJpeg } from "./raster.mjs";

const WIDTH = 1280;
const HEIGHT = 720;
const OUT = resolve(import.meta.dirname, "../../web/public/ui-themes");

const hex = (text) => [1, 3, 5].map((i) => parseInt(text.slice(i, i + 2), 16));
const mix = (a, b, t) => a.map((v, i) => v + (b[i] - v) * t);
const clamp = (v, lo = 0, hi = 1) => Math.min(hi, Math.max(lo, v));
const smooth = (e0, e1, x) => {
  const t = clamp((x - e0) / (e1 - e0));
  return t * t * (3 - 2 * t);
};

/** Smooth 2-D value noise on a lattice of seeded random values, summed over octaves. */
function makeNoise(random, size = 256) {
  const lattice = Float32Array.from({ length: size * size }, random);
  const at = (x, y) => lattice[(((y % size) + size) % size) * size + (((x % size) + size) % size)];
  const value = (x, y) => {
    const x0 = Math.floor(x);
    const y0 = Math.floor(y);
    const fx = smooth(0, 1, x - x0);
    const fy = smooth(0, 1, y - y0);
    const top = at(x0, y0) + (at(x0 + 1, y0) - at(x0, y0)) * fx;
    const bottom = at(x0, y0 + 1) + (at(x0 + 1, y0 + 1) - at(x0, y0 + 1)) * fx;
    return top + (bottom - top) * fy;
  };
  return (x, y, octaves = 4) => {
    let sum = 0;
    let amplitude = 0.5;
    let frequency = 1;
    for (let o = 0; o < octaves; o++) {
      sum += value(x * frequency, y * frequency) * amplitude;
      amplitude /= 2;
      frequency *= 2;
    }
    return sum / (1 - 2 ** -octaves);
  };
}

/**
 * One picture. `sky` is the top and horizon colour, `glow` the sun's tint and place, `hills` the
 * bands from far to near ({colour, base height as a fraction, swell}), `blobs` soft round lights.
 */
function draw({ seed, sky, glow, hills, blobs, grain, vignette, trees }) {
  const random = seededRandom(seed);
  const noise = makeNoise(random);
  const raster = new Raster(WIDTH, HEIGHT);
  const [skyTop, skyHorizon] = sky.map(hex);
  const glowColour = hex(glow.colour);
  const bands = hills.map((hill, index) => ({
    colour: hex(hill.colour),
    base: hill.base * HEIGHT,
    swell: hill.swell * HEIGHT,
    phase: random() * 1000,
    index,
  }));
  const lights = blobs.map((blob) => ({ ...blob, colour: hex(blob.colour) }));

  // Each band's ridge: a long slow swell plus finer noise, so the outline feels hand-drawn.
  const ridgeOf = bands.map((band) =>
    Float32Array.from(
      { length: WIDTH },
      (_, x) =>
        band.base -
        band.swell * (noise(x / 420 + band.phase, band.index * 7.3, 3) - 0.35) -
        6 * Math.sin(x / 97 + band.phase),
    ),
  );

  for (let x = 0; x < WIDTH; x++) {
    const ridges = ridgeOf.map((ridge) => ridge[x]);
    for (let y = 0; y < HEIGHT; y++) {
      let colour = mix(skyTop, skyHorizon, smooth(0, 0.75, y / HEIGHT));
      const dx = x / WIDTH - glow.x;
      const dy = (y / HEIGHT - glow.y) * (HEIGHT / WIDTH);
      colour = mix(
        colour,
        glowColour,
        glow.strength * Math.exp(-(dx * dx + dy * dy) / glow.radius),
      );
      for (const light of lights) {
        const lx = x - light.x * WIDTH;
        const ly = y - light.y * HEIGHT;
        const fade = Math.exp(-(lx * lx + ly * ly) / (2 * light.r * light.r));
        colour = mix(colour, light.colour, light.alpha * fade);
      }
      for (let b = 0; b < bands.length; b++) {
        const band = bands[b];
        // Soft edge over about two pixels; a little shade deepens toward the band's foot.
        const cover = smooth(ridges[b] - 1.2, ridges[b] + 1.2, y);
        if (cover <= 0) continue;
        const depth = smooth(ridges[b], HEIGHT, y);
        const mottle = noise(x / 60 + band.phase, y / 60, 3) - 0.5;
        const shaded = band.colour.map((v) => v * (1 - 0.07 * depth) + mottle * 10);
        colour = mix(colour, shaded, cover);
      }
      // Paper: a slow mottle, fine fibres running across, and a speck of grain.
      const mottle = noise(x / 180 + 50, y / 180 + 50, 4) - 0.5;
      const fibre = noise(x / 40 + 90, y / 3 + 90, 2) - 0.5;
      const speck = random() - 0.5;
      const paper = mottle * grain.mottle + fibre * grain.fibre + speck * grain.speck;
      if (vignette) {
        const vx = x / WIDTH - 0.5;
        const vy = y / HEIGHT - 0.5;
        const edge = smooth(0.25, 0.75, Math.sqrt(vx * vx + vy * vy) * 1.25);
        colour = mix(colour, hex(vignette.colour), edge * vignette.strength);
      }
      raster.set(
        x,
        y,
        colour.map((v) => Math.round(clamp(v + paper, 0, 255))),
      );
    }
  }
  for (const grove of trees ?? []) drawTrees(raster, grove, ridgeOf, random);
  return raster;
}

/**
 * A few round-topped trees standing on one band's ridge, in a darker shade of a colour, each kept
 * clear of the next band so nothing stands in front of a nearer hill.
 */
function drawTrees(raster, grove, ridgeOf, random) {
  const colour = hex(grove.colour);
  const ridge = ridgeOf[grove.band];
  const nearer = ridgeOf[grove.band + 1];
  for (const at of grove.at) {
    const x = Math.round(at * WIDTH);
    const radius = grove.size * (0.75 + random() * 0.5);
    const foot = ridge[x] + 2;
    if (nearer && nearer[x] < foot + 2) continue;
    const tall = grove.tall ?? 1;
    const cx = x;
    const cy = foot - radius * tall * 1.55;
    const trunk = Math.max(2, radius * 0.22);
    for (let y = Math.floor(cy - radius * tall - 2); y <= foot; y++) {
      for (let px = Math.floor(cx - radius - 2); px <= cx + radius + 2; px++) {
        const dx = (px - cx) / radius;
        const dy = (y - cy) / (radius * tall);
        const canopy = 1 - smooth(0.92, 1.06, Math.sqrt(dx * dx + dy * dy));
        const stem = Math.abs(px - cx) <= trunk / 2 && y > cy ? 1 : 0;
        const alpha = Math.max(canopy, stem) * grove.alpha;
        if (alpha > 0) raster.blend(px, y, colour, alpha);
      }
    }
  }
}

const PICTURES = {
  "softworld-bg.jpg": {
    seed: 20260312,
    sky: ["#f7f3e8", "#ece6d2"],
    glow: { colour: "#fff6dc", x: 0.78, y: 0.18, radius: 0.05, strength: 0.75 },
    hills: [
      { colour: "#dde6d3", base: 0.56, swell: 0.16 },
      { colour: "#c9d9c2", base: 0.66, swell: 0.14 },
      { colour: "#afc7ab", base: 0.77, swell: 0.12 },
      { colour: "#8fb290", base: 0.88, swell: 0.1 },
    ],
    blobs: [
      { colour: "#e4eedc", x: 0.14, y: 0.22, r: 90, alpha: 0.55 },
      { colour: "#f4ecd8", x: 0.42, y: 0.12, r: 70, alpha: 0.5 },
      { colour: "#dbe9da", x: 0.62, y: 0.34, r: 55, alpha: 0.45 },
      { colour: "#efe3c4", x: 0.9, y: 0.42, r: 80, alpha: 0.35 },
    ],
    grain: { mottle: 9, fibre: 4, speck: 5 },
    trees: [
      { band: 0, colour: "#b9ccb2", size: 9, alpha: 0.8, at: [0.08, 0.1, 0.53, 0.7, 0.72] },
      { band: 1, colour: "#9fbb9b", size: 12, alpha: 0.85, at: [0.2, 0.23, 0.86, 0.89, 0.92] },
      { band: 2, colour: "#80a582", size: 15, alpha: 0.85, at: [0.38, 0.41] },
    ],
  },
  "parchment-bg.jpg": {
    seed: 20260313,
    sky: ["#fbf2df", "#f1e2c2"],
    glow: { colour: "#fde7b8", x: 0.22, y: 0.2, radius: 0.06, strength: 0.7 },
    hills: [
      { colour: "#efdcb8", base: 0.58, swell: 0.15 },
      { colour: "#e6cfa0", base: 0.68, swell: 0.13 },
      { colour: "#d7b58a", base: 0.78, swell: 0.12 },
      { colour: "#c4b07f", base: 0.87, swell: 0.08 },
      { colour: "#c98f6c", base: 0.95, swell: 0.06 },
    ],
    blobs: [
      { colour: "#f7e8c8", x: 0.6, y: 0.16, r: 100, alpha: 0.5 },
      { colour: "#f3dcc0", x: 0.86, y: 0.3, r: 70, alpha: 0.4 },
      { colour: "#eee6c6", x: 0.38, y: 0.38, r: 60, alpha: 0.35 },
    ],
    grain: { mottle: 12, fibre: 5, speck: 6 },
    vignette: { colour: "#c9a46a", strength: 0.22 },
    trees: [
      { band: 1, colour: "#b0a877", size: 6, tall: 2.4, alpha: 0.65, at: [0.12, 0.14, 0.66] },
      { band: 2, colour: "#9c9a68", size: 8, tall: 2.4, alpha: 0.7, at: [0.3, 0.78, 0.8, 0.83] },
    ],
  },
};

for (const [name, spec] of Object.entries(PICTURES)) {
  writeJpeg(draw(spec), resolve(OUT, name), 86);
  console.log(`wrote ${name}`);
}
