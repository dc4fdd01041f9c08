// Summaries of hand-run timings.

/** "median …, p95 …, min …, max … (n=…)" of a list of milliseconds. */
export function stats(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const at = (q) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
  return `median ${at(0.5).toFixed(1)} ms, p95 ${at(0.95).toFixed(1)} ms, min ${sorted[0].toFixed(1)}, max ${sorted.at(-1).toFixed(1)} (n=${values.length})`;
}

/**
 * Starts the program on the http backend, onboarded in Japanese with its database loaded, and gives an
 * `sql(query, values)` that executes on it (throws on a failed statement).
 */
export async function start_onboarded_app() {
  const { Talvenix } = await import('../../tests/e2e/harness.mjs');
  const db = 'sqlite:vorn.db';
  const app = new Talvenix();
  await app.start();
  const sql = async (query, values = []) => {
    const reply = await app.ipc('plugin:sql|execute', { db, query, values });
    if (reply.status !== 200) throw new Error(reply.body);
  };
  await app.ipc('plugin:sql|load', { db });
  await app.ipc('settings_set', { patch: { onboarded: true, targetLang: 'ja' } });
  return { app, sql };
}
