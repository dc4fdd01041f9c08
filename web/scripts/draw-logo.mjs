// Draws public/logo.png (256x256 RGBA): a lens ring with a small spark on a rounded tile.
// Run by hand after changing the mark: `node scripts/draw-logo.mjs`.
import { writeFileSync } from 'node:fs';
import { deflateSync, crc32 } from 'node:zlib';

const SIZE = 256;
const SAMPLES = 4; // per axis, for anti-aliased edges

const mix = (a, b, t) => a.map((v, i) => v + (b[i] - v) * t);
const clamp01 = (v) => Math.min(1, Math.max(0, v));

// Signed distances (negative inside).
function rounded_square(x, y, half, radius) {
  const qx = Math.abs(x) - half + radius;
  const qy = Math.abs(y) - half + radius;
  const outside = Math.hypot(Math.max(qx, 0), Math.max(qy, 0));
  return outside + Math.min(Math.max(qx, qy), 0) - radius;
}
const ring = (x, y, cx, cy, r, width) => Math.abs(Math.hypot(x - cx, y - cy) - r) - width / 2;
function segment(x, y, ax, ay, bx, by, width) {
  const px = x - ax, py = y - ay, dx = bx - ax, dy = by - ay;
  const t = clamp01((px * dx + py * dy) / (dx * dx + dy * dy));
  return Math.hypot(px - dx * t, py - dy * t) - width / 2;
}
// A four-pointed star: the union of two thin diamonds.
function spark(x, y, cx, cy, long, short) {
  const ax = Math.abs(x - cx), ay = Math.abs(y - cy);
  const d1 = (ax / short + ay / long - 1) * short;
  const d2 = (ax / long + ay / short - 1) * short;
  return Math.min(d1, d2);
}

const TILE_TOP = [94, 108, 255];
const TILE_BOTTOM = [38, 190, 178];
const INK = [250, 251, 255];

function shade(x, y) {
  const c = x - SIZE / 2, d = y - SIZE / 2;
  const tile = rounded_square(c, d, 120, 56);
  if (tile > 0) return [0, 0, 0, 0];
  const colour = mix(TILE_TOP, TILE_BOTTOM, clamp01((x + y) / (2 * SIZE)));
  const mark = Math.min(
    ring(x, y, 114, 118, 50, 20),
    segment(x, y, 152, 156, 186, 190, 24),
    spark(x, y, 184, 72, 26, 7),
  );
  return mark <= 0 ? [...INK, 255] : [...colour, 255];
}

const pixels = Buffer.alloc(SIZE * (SIZE * 4 + 1));
for (let y = 0; y < SIZE; y++) {
  const row = y * (SIZE * 4 + 1);
  pixels[row] = 0; // filter: none
  for (let x = 0; x < SIZE; x++) {
    let r = 0, g = 0, b = 0, a = 0;
    for (let sy = 0; sy < SAMPLES; sy++) {
      for (let sx = 0; sx < SAMPLES; sx++) {
        const [pr, pg, pb, pa] = shade(x + (sx + 0.5) / SAMPLES, y + (sy + 0.5) / SAMPLES);
        r += pr * pa; g += pg * pa; b += pb * pa; a += pa;
      }
    }
    const at = row + 1 + x * 4;
    const n = SAMPLES * SAMPLES;
    pixels[at] = a ? Math.round(r / a) : 0;
    pixels[at + 1] = a ? Math.round(g / a) : 0;
    pixels[at + 2] = a ? Math.round(b / a) : 0;
    pixels[at + 3] = Math.round(a / n);
  }
}

function chunk(type, data) {
  const head = Buffer.alloc(8);
  head.writeUInt32BE(data.length, 0);
  head.write(type, 4, 'ascii');
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(Buffer.concat([head.subarray(4), data])), 0);
  return Buffer.concat([head, data, crc]);
}

const header = Buffer.alloc(13);
header.writeUInt32BE(SIZE, 0);
header.writeUInt32BE(SIZE, 4);
header[8] = 8; // bits per channel
header[9] = 6; // RGBA
const png = Buffer.concat([
  Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
  chunk('IHDR', header),
  chunk('IDAT', deflateSync(pixels, { level: 9 })),
  chunk('IEND', Buffer.alloc(0)),
]);
writeFileSync(new URL('../public/logo.png', import.meta.url), png);
