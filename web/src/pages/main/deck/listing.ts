// The deck's words as the table shows them: the order of every matching word is read once, then the
// rows a page at a time. A change to the library reads the order and the rows shown so far afresh.
import { useCallback, useEffect, useRef, useState } from 'react';
import { key_stamp, useLiveQuery, type ChangeTag, type LiveKey } from '../../../db';
import type { Item } from '../../../engine/items';
import { PAGE_ROWS } from './deck_page';

export interface Listing {
  /** Every matching item's key, in the order shown. */
  readonly keys: readonly number[];
  /** The rows of the first `read` keys, less any whose item went away meanwhile. */
  readonly rows: readonly Item[];
  /** How many keys have been read into rows. */
  readonly read: number;
}

export interface ListingSource {
  keys(): Promise<number[]>;
  rows(keys: readonly number[]): Promise<Item[]>;
}

export const has_more = (listing: Listing) => listing.read < listing.keys.length;

/** Reads the listing afresh: the whole order, and the rows of its first `count` keys. */
export async function read_listing(source: ListingSource, count: number): Promise<Listing> {
  const keys = await source.keys();
  const read = Math.min(Math.max(0, count), keys.length);
  return { keys, rows: await source.rows(keys.slice(0, read)), read };
}

/** The listing with the rows of its next `count` keys added; the rows already read stay as they are. */
export async function extend_listing(source: ListingSource, listing: Listing, count: number): Promise<Listing> {
  const read = Math.min(listing.read + Math.max(0, count), listing.keys.length);
  if (read === listing.read) return listing;
  const more = await source.rows(listing.keys.slice(listing.read, read));
  return { keys: listing.keys, rows: [...listing.rows, ...more], read };
}

/**
 * A live listing: read afresh when `key` (what `source` reads) or the tables change, grown a page at a
 * time by `more`. A fresh read covers as many rows as had been asked for, so the table keeps its length.
 */
export function useListing(source: ListingSource | null, key: LiveKey, tables: readonly ChangeTag[]) {
  const wanted = useRef(PAGE_ROWS);
  const stamp = key_stamp(key);
  // Declared before the live read so that a new filter starts again from the first page.
  useEffect(() => {
    wanted.current = PAGE_ROWS;
  }, [stamp]);
  const live = useLiveQuery(async () => (source ? read_listing(source, wanted.current) : undefined), key, tables);
  // Pages added to the live read's listing; dropped as soon as a fresh read replaces that listing.
  const [grown, set_grown] = useState<{ from: Listing; to: Listing } | null>(null);
  const base = live.data;
  const listing = grown && base && grown.from === base ? grown.to : base;

  const latest = useRef({ base, listing, source });
  latest.current = { base, listing, source };
  const growing = useRef(false);
  const more = useCallback(() => {
    const { base: from, listing: current, source: reader } = latest.current;
    if (!from || !current || !reader || growing.current || !has_more(current)) return;
    growing.current = true;
    wanted.current = current.read + PAGE_ROWS;
    extend_listing(reader, current, PAGE_ROWS)
      .then(
        (to) => {
          if (latest.current.base === from && latest.current.listing === current) set_grown({ from, to });
        },
        // A page that could not be read leaves the table as it was; a change to the library reads again.
        (error) => console.warn('deck rows read failed', error),
      )
      .finally(() => {
        growing.current = false;
      });
  }, []);

  return { listing, more };
}
