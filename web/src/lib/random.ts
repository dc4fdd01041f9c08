// The pages' one source of random numbers. Uniform (Math.random) unless a seed or a source was set, so tests
// and screenshots can make every shuffle, sample and pick repeatable.

export type RandomSource = () => number;

/** Set by an end-to-end harness's init script before the page loads. */
const SEED_GLOBAL = '__talvenixRandomSeed';

/** mulberry32: small, fast and good enough for shuffling words; not for secrets. */
export function seeded_source(seed: number): RandomSource {
  let state = seed >>> 0;
  return () => {
    state = (state + 0x6d2b79f5) >>> 0;
    let t = state;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

function initial_source(): RandomSource {
  const seed = (globalThis as Record<string, unknown>)[SEED_GLOBAL];
  return typeof seed === 'number' && Number.isFinite(seed) ? seeded_source(seed) : Math.random;
}

let source: RandomSource = initial_source();

/** A number in [0, 1). */
export function random(): number {
  return source();
}

/** A whole number from 0 to n - 1. */
export function random_int(n: number): number {
  return Math.floor(random() * n);
}

/** Replaces the source; returns the one it replaced so a caller can put it back. */
export function set_random_source(next: RandomSource): RandomSource {
  const previous = source;
  source = next;
  return previous;
}

export function seed_random(seed: number): void {
  source = seeded_source(seed);
}
