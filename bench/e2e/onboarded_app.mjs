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
