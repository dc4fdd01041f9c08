// List helpers with no page or data dependency; picks and shuffles draw on the pages' one random source.
import { random_int } from './random';

/** Fisher–Yates over a copy, from the last element down. */
export function shuffle<T>(list: readonly T[]): T[] {
  const out = list.slice();
  for (let i = out.length - 1; i > 0; i--) {
    const j = random_int(i + 1);
    [out[i], out[j]] = [out[j], out[i]];
  }
  return out;
}

export function pick_random<T>(list: readonly T[], n: number): T[] {
  return shuffle(list).slice(0, Math.max(0, n));
}

export function chunk<T>(list: readonly T[], n: number): T[][] {
  const size = Math.max(1, Math.floor(n));
  const out: T[][] = [];
  for (let i = 0; i < list.length; i += size) out.push(list.slice(i, i + size));
  return out;
}

export function unique_by<T, K>(list: readonly T[], key: (item: T) => K): T[] {
  const seen = new Set<K>();
  const out: T[] = [];
  for (const item of list) {
    const k = key(item);
    if (seen.has(k)) continue;
    seen.add(k);
    out.push(item);
  }
  return out;
}
