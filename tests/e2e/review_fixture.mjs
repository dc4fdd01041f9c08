// Due review cards for the review tests: `count` Japanese words, each with an overdue recognition card,
// the first word's card the oldest so it comes first.
export const DAY = 86_400_000;

export async function seed_due_cards(sql, count) {
  await sql('load', undefined);
  const now = Date.now();
  for (let i = 0; i < count; i++) {
    const id = `item-${String(i).padStart(2, '0')}`;
    await sql(
      'execute',
      `INSERT INTO items (id, lang, term, term_norm, meaning, context, source, created_at, updated_at)
       VALUES ($1, 'ja', $2, $2, $3, $4, 'Star Quest', $5, $5)`,
      [id, `言葉${i}`, `word ${i}`, `これは言葉${i}です。`, now - 10 * DAY],
    );
    await sql(
      'execute',
      `INSERT INTO cards (id, item_id, template, due, stability, difficulty, elapsed_days, scheduled_days,
         learning_steps, reps, lapses, state, last_review, suspended)
       VALUES ($1, $2, 'recognition', $3, 4, 5, 3, 4, 0, 3, 0, 2, $4, 0)`,
      [`card-${id}`, id, now - DAY - (count - i) * 60_000, now - 5 * DAY],
    );
  }
}
