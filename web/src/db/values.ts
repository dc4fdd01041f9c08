// Values as the library database stores them: JSON text columns, UUID ids, local day keys.

/** The value of a JSON text column; the fallback for NULL, empty or unreadable text, never an error. */
export function json_parse<T>(text: string | null | undefined, fallback: T): T {
  if (text === null || text === undefined || text === '') return fallback;
  try {
    return JSON.parse(text) as T;
  } catch {
    return fallback;
  }
}

/** The JSON text to store for a value; SQL NULL when there is none. */
export function json_str(value: unknown): string | null {
  if (value === undefined || value === null) return null;
  return JSON.stringify(value) ?? null;
}

export function new_id(): string {
  return crypto.randomUUID();
}

const two = (n: number) => String(n).padStart(2, '0');

/** The local calendar date of a time, as YYYY-MM-DD; today by default. */
export function day_key(when: Date | number = Date.now()): string {
  const d = new Date(when);
  return `${String(d.getFullYear()).padStart(4, '0')}-${two(d.getMonth() + 1)}-${two(d.getDate())}`;
}

/** The same local time n calendar days later; across a clock change a day is not 24 hours. */
export function add_days(when: Date | number, n: number): Date {
  const d = new Date(when);
  d.setDate(d.getDate() + n);
  return d;
}

/** Local midnight of that day; today by default. */
export function start_of_day(when: Date | number = Date.now()): Date {
  const d = new Date(when);
  return new Date(d.getFullYear(), d.getMonth(), d.getDate());
}
