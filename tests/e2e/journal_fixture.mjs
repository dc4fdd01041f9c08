// What the journal's end-to-end files share: a game's moments in the database, the recap the model
// writes from them, and the double's record of the journal requests.

/** Three screens of one game, oldest first. */
export const MOMENTS = [
  { id: 'm1', text: '宿屋へようこそ！\n一晩10ゴールドだよ。' },
  { id: 'm2', text: 'この先は危険だ。\n準備はいいか？' },
  { id: 'm3', text: 'お前の力、見せてもらおうか！' },
];

export const RECAP = {
  title: 'A night at the inn',
  summary: '勇者は宿屋に泊まった。一晩10ゴールドだった。次の日、危険な道を進んだ。',
  summaryTr: 'The hero stayed at the inn. It cost ten gold a night. The next day, they took a dangerous road.',
  highlights: [
    { t: '宿屋', r: 'やどや', g: 'inn' },
    { t: '危険', r: 'きけん', g: 'danger' },
    { t: '準備', r: 'じゅんび', g: 'preparation' },
  ],
  grammar: [{ pattern: '〜てもらう', explain: 'To have someone do something for you.' }],
  quiz: [
    { q: 'Where did the hero stay?', options: ['At the inn', 'In a castle', 'In a cave', 'On a ship'], answer: 0 },
    { q: 'How much was a night?', options: ['5 gold', '10 gold', '20 gold', 'Free'], answer: 1 },
  ],
};

/** A recap's JSON as the model streams it: 16-character pieces, each `delay` ms after the one before. */
export const recap_pieces = (recap, delay = 40) =>
  JSON.stringify(recap)
    .match(/.{1,16}/gsu)
    .map((text) => ({ text, delay }));

/**
 * `count` times a minute apart ending a minute ago, oldest first, all on today's date: run in the first
 * minutes after midnight they are squeezed in since midnight, or the first would belong to yesterday.
 */
export function times_today(count, now = Date.now()) {
  const midnight = new Date(now).setHours(0, 0, 0, 0);
  const first = Math.max(now - count * 60_000, midnight);
  const step = (now - first) / count;
  return Array.from({ length: count }, (_, i) => Math.round(first + i * step));
}

/** Stores moments of a game as Japanese screens, at the given times. */
export async function insert_moments(sql, moments, times, source = 'Dragon Tale') {
  for (const [i, m] of moments.entries()) {
    await sql(
      'execute',
      "INSERT INTO captures (id, lang, source, kind, text, created_at) VALUES ($1, 'ja', $2, 'screen', $3, $4)",
      [m.id, source, m.text, times[i]],
    );
  }
}

/** The journal requests the double received, oldest first. */
export async function journal_requests(control) {
  return (await control('requests')).filter(
    (r) => r.path === '/v1/chat/completions' && r.headers['x-talvenix-task'] === 'journal',
  );
}

/** The moments' texts in a journal request's prompt, as the page sent them. */
export function prompt_of(request) {
  return JSON.parse(request.text).messages[1].content;
}

/** The local day key of a time, as the pages write it. */
export function day_key_of(time) {
  const d = new Date(time);
  return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`;
}
