import { beforeEach, describe, expect, it } from 'vitest';
import {
  deck_plan,
  grade_plan,
  grammar_plan,
  journal_plan,
  lesson_plan,
  normalize_study_words,
  normalize_translation,
  speaking_plan,
  translate_plan,
  translator_words_plan,
} from './study_tasks';
import { JA_HINT, JSON_SYSTEM, SYSTEM_LEAD, learner, user_text } from './task_testing';

beforeEach(() => learner());

describe('translate', () => {
  it('asks for ranked Japanese translations with their readings', () => {
    const plan = translate_plan('See you tomorrow!', 'ja');
    expect(plan.messages).toEqual([
      JSON_SYSTEM,
      {
        role: 'user',
        content:
          'Translate into Japanese:\n<<<\nSee you tomorrow!\n>>>\nReturn JSON {"detected": ISO 639-1 code of the source language, "options": 2-3 ranked translations [{"text": Japanese translation, ' +
          '"reading": ' +
          JA_HINT +
          ' of it, ' +
          '"note": short English note on nuance / when to use it, "register": neutral|formal|casual|literary}], "words": up to 8 key words from the SOURCE text [{"t": source word, "g": English meaning}], "explain": 1-3 English sentences on any tricky grammar or nuance}.',
      },
    ]);
    expect(plan.options).toEqual({ model: 'fast', temperature: 0.3, maxTokens: 1600, task: 'translate' });
    expect(plan.cache).toEqual({ prefix: 'translate.v1', parts: ['See you tomorrow!', 'ja', 'en'] });
  });

  it.each([
    ['en', false],
    ['es', false],
    ['ko', true],
    ['yue', true],
  ])('into %s asks for a reading: %s', (into, reading) => {
    expect(user_text(translate_plan('x', into)).includes('"reading": ')).toBe(reading);
  });

  it('reads a reply: trimmed options with text, words, explanation', () => {
    expect(
      normalize_translation({
        detected: 'en',
        options: [
          { text: '  また明日！ ', reading: 'またあした', note: 'casual', register: 'casual', extra: 1 },
          { text: '   ' },
          'not an object',
          null,
          { text: 42 },
          { text: 'では、また明日。', reading: 7, register: 'formal' },
        ],
        words: [{ t: 'tomorrow', g: '明日' }],
        explain: '  Short and friendly.\n',
      }),
    ).toEqual({
      detected: 'en',
      options: [
        { text: 'また明日！', reading: 'またあした', note: 'casual', register: 'casual' },
        { text: 'では、また明日。', register: 'formal' },
      ],
      words: [{ t: 'tomorrow', g: '明日' }],
      explain: 'Short and friendly.',
    });
  });

  it.each([
    ['nothing', null],
    ['a list', [{ text: 'a' }]],
    ['options that are not a list', { options: { text: 'a' } }],
    ['only blank or non-object options', { options: [{ text: '' }, { text: ' \n' }, 'a', [], { note: 'n' }] }],
  ])('reads %s as no options', (_, reply) => {
    const read = normalize_translation(reply);
    expect(read.options).toEqual([]);
    expect(read.words).toEqual([]);
  });

  it('leaves out a detected language or explanation that is not text', () => {
    expect(normalize_translation({ detected: 3, explain: ['x'], options: [{ text: 'a' }] })).toEqual({
      options: [{ text: 'a' }],
      words: [],
    });
  });
});

describe('study words', () => {
  it.each([
    [
      'trims both sides and keeps the order',
      [
        { t: ' 猫 ', g: ' cat ' },
        { t: '犬', g: 'dog' },
      ],
      [
        { t: '猫', g: 'cat' },
        { t: '犬', g: 'dog' },
      ],
    ],
    [
      'keeps the first of two same words',
      [
        { t: '猫', g: 'cat' },
        { t: '猫 ', g: 'kitty' },
      ],
      [{ t: '猫', g: 'cat' }],
    ],
    [
      'drops a word without a meaning, or a meaning without a word',
      [{ t: '猫', g: ' ' }, { t: '', g: 'dog' }, { g: 'x' }],
      [],
    ],
    [
      'a later word may fill in for one dropped for its blank meaning',
      [
        { t: '猫', g: '' },
        { t: '猫', g: 'cat' },
      ],
      [{ t: '猫', g: 'cat' }],
    ],
    [
      'counts non-text members as empty',
      [
        { t: 5, g: 'five' },
        { t: 'five', g: 5 },
      ],
      [],
    ],
    ['keeps a trimmed reading', [{ t: '猫', g: 'cat', r: ' ねこ ' }], [{ t: '猫', g: 'cat', r: 'ねこ' }]],
    ['drops a reading that only repeats the word', [{ t: 'ねこ', g: 'cat', r: ' ねこ' }], [{ t: 'ねこ', g: 'cat' }]],
    [
      'drops a blank or non-text reading',
      [
        { t: 'a', g: 'b', r: ' ' },
        { t: 'c', g: 'd', r: 1 },
      ],
      [
        { t: 'a', g: 'b' },
        { t: 'c', g: 'd' },
      ],
    ],
    ['skips what is not an object', ['猫', null, [{ t: 'a', g: 'b' }], { t: 'x', g: 'y' }], [{ t: 'x', g: 'y' }]],
    ['reads anything but a list as none', { t: 'a', g: 'b' }, []],
  ])('%s', (_, list, expected) => {
    expect(normalize_study_words(list)).toEqual(expected);
  });
});

describe('translator words', () => {
  it('reads the first 1,200 code units of a Korean text and keys all of it', () => {
    learner({ nativeLang: 'de', level: 'B1' });
    const text = '가'.repeat(1199) + '𠮷' + '끝';
    const plan = translator_words_plan(text, 'ko');
    expect(plan.messages).toEqual([
      {
        role: 'system',
        content:
          'You are Talvenix, an expert Korean teacher for a German-speaking B1 learner. Reply with a single JSON object only — no markdown, no commentary.',
      },
      {
        role: 'user',
        content:
          `Korean text:\n<<<\n${text.slice(0, 1200)}\n>>>\n` +
          'Pick up to 8 words or set phrases from it that are worth studying (skip names, numbers and trivial particles). Return JSON {"words": [{"t": dictionary form in Korean, ' +
          '"r": Revised Romanization, ' +
          '"g": short German meaning}]} in text order.',
      },
    ]);
    expect(user_text(plan)).not.toContain('끝');
    expect(plan.options).toEqual({ model: 'fast', temperature: 0.2, maxTokens: 700, task: 'translate' });
    expect(plan.cache).toEqual({ prefix: 'translator.words.v1', parts: ['ko', 'de', 'B1', text] });
  });

  it('asks no reading for Spanish', () => {
    expect(user_text(translator_words_plan('hola', 'es'))).toContain(
      '"t": dictionary form in Spanish, "g": short English meaning}]}',
    );
  });
});

describe('deck', () => {
  it('asks for a themed Japanese deck, uncached, on the smart tier', () => {
    const plan = deck_plan('cooking', 30);
    expect(plan.messages).toEqual([
      JSON_SYSTEM,
      {
        role: 'user',
        content:
          'Create a vocabulary deck for a English speaker learning Japanese (level A2).\nTheme: «cooking».\nReturn JSON {"name": short deck name in English, "emoji": one emoji, "description": one sentence, "items": exactly 30 distinct items [{"term": Japanese (dictionary form), ' +
          '"reading": ' +
          JA_HINT +
          ', ' +
          '"meaning": concise English, "pos": part of speech, "example": short natural Japanese sentence using the term, "exampleTr": English translation}]} ordered from most to least useful. Prefer words that really show up in video games and everyday life when the theme allows.',
      },
    ]);
    expect(plan.options).toEqual({ model: 'smart', temperature: 0.6, maxTokens: 4000, task: 'deck' });
    expect(plan.cache).toBeUndefined();
  });

  it.each([
    [1, 520],
    [30, 4000],
    [96, 11920],
    [97, 12000],
    [100, 12000],
  ])('for %i items allows %i tokens', (count, tokens) => {
    expect(deck_plan('x', count).options.maxTokens).toBe(tokens);
  });

  it('uses the target language of the settings, with its reading only when it has one', () => {
    learner({ targetLang: 'fr' });
    const text = user_text(deck_plan('x', 5));
    expect(text).toContain('learning French (level A2)');
    expect(text).toContain('"term": French (dictionary form), "meaning": concise English');
  });
});

describe('lesson', () => {
  it('lists the terms with their meanings and keys only the terms', () => {
    const plan = lesson_plan(
      [
        { term: '食べる', meaning: 'to eat' },
        { term: '飲む', meaning: '' },
      ],
      'ja',
    );
    expect(plan.messages).toEqual([
      JSON_SYSTEM,
      {
        role: 'user',
        content:
          'For each Japanese term below write ONE short, natural example sentence (level A2) that contains the term EXACTLY as written (so it can be blanked out).\n' +
          '1. 食べる — to eat\n2. 飲む — ' +
          '\nReturn JSON {"sentences": [{"term": the term, "sentence": Japanese sentence, ' +
          '"reading": ' +
          JA_HINT +
          ' of the full sentence, ' +
          '"translation": English}]} in the same order.',
      },
    ]);
    expect(plan.options).toEqual({ model: 'fast', temperature: 0.5, maxTokens: 2600, task: 'lesson' });
    expect(plan.cache).toEqual({ prefix: 'lesson.v1', parts: ['ja', 'en', 'A2', ['食べる', '飲む']] });
  });

  it('keys the same terms alike whatever their meanings say', () => {
    const a = lesson_plan([{ term: 'gato', meaning: 'cat' }], 'es');
    const b = lesson_plan([{ term: 'gato', meaning: 'tomcat' }], 'es');
    expect(a.cache).toEqual(b.cache);
    expect(user_text(a)).not.toEqual(user_text(b));
    expect(user_text(a)).toContain('"sentence": Spanish sentence, "translation": English}]}');
  });
});

describe('grade', () => {
  it.each([
    ['toNative', 'Japanese → English'],
    ['toTarget', 'English → Japanese'],
  ] as const)('grades a %s answer at temperature 0, keyed without languages', (direction, arrow) => {
    const plan = grade_plan('猫', 'cat', 'a cat', direction);
    expect(plan.messages).toEqual([
      JSON_SYSTEM,
      {
        role: 'user',
        content:
          `The learner translated «猫» (${arrow}).\nReference answer: «cat».\nLearner's answer: «a cat».\n` +
          'Is it acceptable — same meaning, natural enough, small typos allowed? Return JSON {"correct": boolean, "score": 0..1, "feedback": one short English sentence (say what to fix if wrong)}.',
      },
    ]);
    expect(plan.options).toEqual({ model: 'fast', temperature: 0, maxTokens: 200, task: 'grade' });
    expect(plan.cache).toEqual({ prefix: 'grade.v1', parts: ['猫', 'cat', 'a cat', direction] });
  });

  it('keeps the key when the learner changes languages', () => {
    const before = grade_plan('p', 'r', 'a', 'toNative').cache;
    learner({ targetLang: 'ko', nativeLang: 'fr' });
    const after = grade_plan('p', 'r', 'a', 'toNative');
    expect(after.cache).toEqual(before);
    expect(user_text(after)).toContain('(Korean → French)');
  });
});

describe('speaking', () => {
  it('compares what was read with what was heard', () => {
    learner({ nativeLang: 'es' });
    const plan = speaking_plan('Il fait beau.', 'Il fé beau', 'fr');
    expect(plan.messages[1].content).toBe(
      'A learner read this French sentence aloud: «Il fait beau.».\nSpeech recognition heard: «Il fé beau».\nCompare them and coach pronunciation. Return JSON {"score": 0-100, "verdict": 2-5 word Spanish verdict, "issues": [{"expected": word, "heard": what was heard, "tip": short Spanish pronunciation tip}] (empty if perfect), "tip": one encouraging Spanish sentence}.',
    );
    expect(plan.messages[0].content).toContain('The learner is a Spanish speaker');
    expect(plan.options).toEqual({ model: 'fast', temperature: 0.2, maxTokens: 600, task: 'speaking' });
    expect(plan.cache).toBeUndefined();
  });
});

describe('journal', () => {
  it('recaps the day’s texts, game and saved words', () => {
    const plan = journal_plan(
      ['おはよう。', '行こう！'],
      [
        { term: '行く', meaning: 'to go' },
        { term: '朝', meaning: 'morning' },
      ],
      'Star Quest',
    );
    expect(plan.messages).toEqual([
      JSON_SYSTEM,
      {
        role: 'user',
        content:
          'Today the learner read this Japanese text' +
          ' while playing Star Quest' +
          ':\n<<<\nおはよう。\n---\n行こう！\n>>>\n' +
          'Words they saved: 行く (to go), 朝 (morning).\n' +
          'Write a short study recap. Return JSON {"title": catchy English title, "summary": 3-6 simple Japanese sentences (level A2) retelling what happened, reusing today\'s vocabulary, "summaryTr": English translation of the summary, "highlights": 6-10 key words/phrases from the text [{"t": Japanese, ' +
          '"r": ' +
          JA_HINT +
          ', ' +
          '"g": English}], "grammar": 2-3 patterns that appeared [{"pattern": string, "explain": one English sentence}], "quiz": 3 comprehension questions [{"q": question, "options": 4 options, "answer": index of correct option}]}.',
      },
    ]);
    expect(plan.options).toEqual({ model: 'smart', temperature: 0.5, maxTokens: 3000, task: 'journal' });
    expect(plan.cache).toBeUndefined();
  });

  it('leaves out the game and saved-words lines when there are none', () => {
    learner({ targetLang: 'es' });
    const text = user_text(journal_plan(['Hola.'], [], null));
    expect(
      text.startsWith('Today the learner read this Spanish text:\n<<<\nHola.\n>>>\nWrite a short study recap.'),
    ).toBe(true);
    expect(text).toContain('[{"t": Spanish, "g": English}]');
  });

  it('cuts the texts to 6,000 code units after joining them', () => {
    const texts = ['a'.repeat(2999), 'b'.repeat(2999), 'z'.repeat(10)];
    const text = user_text(journal_plan(texts, [], undefined));
    const read = text.slice(text.indexOf('<<<\n') + 4, text.indexOf('\n>>>\n'));
    // 2,999 + 5 + 2,999 = 6,003: the second text loses its last three letters, the third is gone.
    expect(read.length).toBe(6000);
    expect(read === `${'a'.repeat(2999)}\n---\n${'b'.repeat(2996)}`).toBe(true);
  });
});

describe('grammar notes', () => {
  it('streams a Markdown lesson naming the first three examples', () => {
    const plan = grammar_plan('〜てもいい', 'ja', ['食べてもいい？', '見てもいい。', '行ってもいいよ。', '四つ目']);
    expect(plan.messages).toEqual([
      { role: 'system', content: `${SYSTEM_LEAD} Use Markdown with short sections.` },
      {
        role: 'user',
        content:
          'Teach the Japanese grammar pattern «〜てもいい» to a English-speaking A2 learner.\n' +
          'They met it in: «食べてもいい？», «見てもいい。», «行ってもいいよ。».\n' +
          'Cover: what it means, how to form it (a small table if useful), 3 graded examples with translations, common mistakes, and similar patterns to contrast. Keep it under 250 words.',
      },
    ]);
    expect(plan.options).toEqual({ model: 'fast', temperature: 0.4, maxTokens: 1400, task: 'grammar' });
    expect(plan.options.json).toBeUndefined();
    expect(plan.cache).toBeUndefined();
  });

  it('has no examples line without examples', () => {
    expect(user_text(grammar_plan('ser', 'es', []))).toBe(
      'Teach the Spanish grammar pattern «ser» to a English-speaking A2 learner.\nCover: what it means, how to form it (a small table if useful), 3 graded examples with translations, common mistakes, and similar patterns to contrast. Keep it under 250 words.',
    );
  });
});
