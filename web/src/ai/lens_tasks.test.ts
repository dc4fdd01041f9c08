import { beforeEach, describe, expect, it } from 'vitest';
import { gloss_plan, sentence_plan, word_plan } from './lens_tasks';
import { JA_HINT, JSON_SYSTEM, learner, user_text } from './task_testing';

beforeEach(() => learner());

describe('gloss', () => {
  it('sends the Japanese block with its token clause, schema, options and key', () => {
    const plan = gloss_plan('来てください。', 'ja');
    expect(plan.messages).toEqual([
      JSON_SYSTEM,
      {
        role: 'user',
        content:
          'Japanese text from a game screen:\n<<<\n来てください。\n>>>\n\nReturn JSON {"translation": natural English translation of the whole text, ' +
          '"tokens": [{"t": word exactly as written in the text, "l": dictionary form, ' +
          '"r": ' +
          JA_HINT +
          ' of the word exactly as written (e.g. 来て → きて), ' +
          '"g": 1-4 word English gloss fitting this context}], ' +
          '"sentences": [{"text": original sentence, "translation": English}]}.' +
          "\nTokens follow the text in order, one per word as a learner's dictionary would split it (separate particles and auxiliaries, keep set expressions together); skip punctuation, numbers and spaces.",
      },
    ]);
    const { schema, ...options } = plan.options;
    expect(options).toEqual({ model: 'fast', temperature: 0.1, maxTokens: 3600, task: 'gloss' });
    expect(JSON.stringify(schema)).toBe(
      '{"type":"object","properties":{"translation":{"type":"string"},' +
        '"tokens":{"type":"array","items":{"type":"object","properties":{"t":{"type":"string"},"l":{"type":"string"},' +
        '"r":{"type":"string"},"g":{"type":"string"}},"required":["t","l","r","g"],"additionalProperties":false}},' +
        '"sentences":{"type":"array","items":{"type":"object","properties":{"text":{"type":"string"},' +
        '"translation":{"type":"string"}},"required":["text","translation"],"additionalProperties":false}}},' +
        '"required":["translation","tokens","sentences"],"additionalProperties":false}',
    );
    expect(plan.cache).toEqual({ prefix: 'gloss.v4', parts: ['ja', 'en', 'A2', '来てください。', true] });
  });

  // 260 characters outside the basic plane are 520 UTF-16 code units.
  const at_limit = '𠮷'.repeat(260);
  it.each([
    ['exactly 520 code units', at_limit, true],
    ['521 code units', at_limit + 'a', false],
  ])('a block of %s asks for tokens: %s', (_, text, asked) => {
    const plan = gloss_plan(text, 'ja');
    const tokens = (plan.options.schema as { properties: { tokens: unknown } }).properties.tokens;
    expect(plan.cache!.parts).toEqual(['ja', 'en', 'A2', text, asked]);
    if (asked) {
      expect(user_text(plan)).toContain('"tokens": [{"t": word exactly as written');
      expect(user_text(plan)).toMatch(/\nTokens follow the text in order, .*; skip punctuation, numbers and spaces\.$/);
    } else {
      expect(user_text(plan)).toContain(' of the whole text, "tokens": [], "sentences": [');
      expect(user_text(plan)).toMatch(/"translation": English\}\]\}\.$/);
      expect(JSON.stringify(tokens)).toBe('{"type":"array","maxItems":0,"items":{"type":"string"}}');
    }
  });

  it.each([
    // language, reading clause, split rule, token properties
    [
      'ko',
      'Korean',
      '"r": Revised Romanization of the word exactly as written',
      'separate particles and auxiliaries',
      'tlrg',
    ],
    ['fr', 'French', null, 'split clitics/contractions when they are separate words', 'tlg'],
    ['es', 'Spanish', null, 'split clitics/contractions when they are separate words', 'tlg'],
    ['yue', 'Cantonese', '"r": jyutping of the word exactly as written', 'separate particles and auxiliaries', 'tlrg'],
    [
      'zh-Hant',
      'Chinese (Traditional)',
      '"r": pinyin with tone marks of the word exactly as written',
      'separate particles',
      'tlrg',
    ],
  ])('for %s names the language, its reading and its split rule', (lang, name, reading, split, props) => {
    const plan = gloss_plan('x', lang);
    const text = user_text(plan);
    expect(text.startsWith(`${name} text from a game screen:`)).toBe(true);
    if (reading) expect(text).toContain(`${reading} (e.g. 来て → きて), "g": 1-4 word English gloss`);
    else expect(text).toContain('"l": dictionary form, "g": 1-4 word English gloss');
    expect(text).toContain(`split it (${split}`);
    const schema = plan.options.schema as {
      properties: { tokens: { items: { properties: object; required: string[] } } };
    };
    const token = schema.properties.tokens.items;
    expect(Object.keys(token.properties).join('')).toBe(props);
    expect(token.required.join('')).toBe(props);
  });

  it('keys the learner’s own language and level, so a change of either asks again', () => {
    learner({ nativeLang: 'de', level: 'B2' });
    const plan = gloss_plan('안녕', 'ko');
    expect(plan.cache!.parts).toEqual(['ko', 'de', 'B2', '안녕', true]);
    expect(user_text(plan)).toContain('natural German translation of the whole text');
  });
});

describe('word', () => {
  it('asks for a Japanese word’s readings and characters, without IPA', () => {
    const plan = word_plan('来て', '早く来てください。', 'ja');
    expect(plan.messages[0]).toEqual(JSON_SYSTEM);
    expect(user_text(plan)).toBe(
      'Analyze the Japanese word «来て» as used in: «早く来てください。».\nReturn JSON with keys:\n"lemma": dictionary form;\n' +
        '"reading": ' +
        JA_HINT +
        ' of «来て»; "lemmaReading": same for the lemma;\n' +
        '"pos": part of speech (in English);\n"gloss": 1-4 word English translation that fits this sentence;\n"meanings": 2-4 common meanings, most common first;\n"inContext": one English sentence on what it means/does here;\n"form": grammatical description of this exact form (e.g. "feminine singular of vieux", "te-form of 見張る"), empty if it is the base form;\n"grammar": 1-3 sentences on the grammar a A2 learner needs to understand this usage;\n' +
        '"table": the most useful 4-10 inflected forms as {"title": string, "rows": [[label, form], ...]} (conjugation for verbs, declension/agreement for nouns/adjectives), or null if it doesn\'t inflect;\n' +
        '"examples": 2 short natural example sentences [{"t": Japanese, ' +
        '"r": reading, ' +
        '"tr": English}];\n"related": 2-4 related words or collocations [{"t": Japanese, "g": English}];\n"register": e.g. neutral / polite / casual / archaic / slang;\n"tip": one memorable mnemonic or usage tip;\n' +
        '"chars": for each kanji/hanzi in the lemma [{"c": character, "m": meaning, "r": readings, "parts": components}];\n' +
        '"forms": up to 12 inflected forms of the lemma likely to appear in text.',
    );
    expect(plan.options).toEqual({ model: 'fast', temperature: 0.2, maxTokens: 1800, task: 'word' });
    expect(plan.cache).toEqual({ prefix: 'word.v2', parts: ['ja', 'en', 'A2', '来て', '早く来てください。'] });
  });

  it.each([
    // language, reading line, ipa line, inflection table, characters line
    ['ko', true, false, true, false],
    ['ja', true, false, true, true],
    ['fr', false, true, true, false],
    ['es', false, true, true, false],
    ['en', false, true, false, false],
    ['yue', true, false, false, true],
    ['zh-Hant', true, false, false, true],
    ['ru', true, true, true, false],
  ])('for %s asks for: reading %s, IPA %s, a table %s, characters %s', (lang, reading, ipa, table, chars) => {
    const text = user_text(word_plan('w', 's', lang));
    expect(text.includes('"reading": ')).toBe(reading);
    expect(text.includes('"r": reading, "tr"')).toBe(reading);
    expect(text.includes('\n"ipa": IPA of the lemma;\n')).toBe(ipa);
    expect(text.includes('"table": the most useful 4-10 inflected forms')).toBe(table);
    expect(text.includes('\n"table": null;\n')).toBe(!table);
    expect(text.includes('"chars": for each kanji/hanzi')).toBe(chars);
  });

  it('sends no schema: the word analysis is plain JSON', () => {
    expect(word_plan('chat', 'Le chat dort.', 'fr').options.schema).toBeUndefined();
  });
});

describe('sentence', () => {
  it('breaks down a Japanese sentence with its context, schema, options and key', () => {
    const plan = sentence_plan('早く来て。', 'ja', '村長：早く来て。', false);
    expect(plan.messages[0]).toEqual(JSON_SYSTEM);
    expect(user_text(plan)).toBe(
      'Break down this Japanese sentence: «早く来て。»' +
        '\nSurrounding text (for context only): «村長：早く来て。»' +
        '\nReturn JSON {"translation": natural English, "literal": literal word-by-word English, "tokens": [{"t": word as written, "l": dictionary form, ' +
        '"r": ' +
        JA_HINT +
        ' of the word as written, ' +
        '"g": short English gloss, "p": part of speech}] covering the sentence in order (skip punctuation; use exactly these short keys), "grammar": [{"pattern": the pattern in Japanese (e.g. "〜ないように", "passé composé", "se + verb"), "name": short English name, "explain": 1-2 English sentences on how it works here, "level": CEFR or JLPT level}], "notes": 1-3 sentences on register, nuance, speaker or culture, "idioms": [{"t": fixed expression, "g": meaning}] (may be empty)}.',
    );
    const { schema, ...options } = plan.options;
    expect(options).toEqual({ model: 'fast', temperature: 0.2, maxTokens: 3000, task: 'sentence' });
    expect(JSON.stringify(schema)).toBe(
      '{"type":"object","properties":{"translation":{"type":"string"},"literal":{"type":"string"},' +
        '"tokens":{"type":"array","items":{"type":"object","properties":{"t":{"type":"string"},"l":{"type":"string"},' +
        '"r":{"type":"string"},"g":{"type":"string"},"p":{"type":"string"}},"required":["t","l","r","g","p"],' +
        '"additionalProperties":false}},' +
        '"grammar":{"type":"array","items":{"type":"object","properties":{"pattern":{"type":"string"},' +
        '"name":{"type":"string"},"explain":{"type":"string"},"level":{"type":"string"}},' +
        '"required":["pattern","name","explain","level"],"additionalProperties":false}},' +
        '"notes":{"type":"string"},' +
        '"idioms":{"type":"array","items":{"type":"object","properties":{"t":{"type":"string"},"g":{"type":"string"}},' +
        '"required":["t","g"],"additionalProperties":false}}},' +
        '"required":["translation","literal","tokens","grammar","notes","idioms"],"additionalProperties":false}',
    );
    expect(plan.cache).toEqual({
      prefix: 'sentence.v4',
      parts: ['ja', 'en', 'A2', '早く来て。', '村長：早く来て。', ''],
    });
  });

  it('asks for a selected phrase as a fragment, under a key of its own', () => {
    const as_sentence = sentence_plan('le vieux chat', 'fr', undefined, false);
    const as_phrase = sentence_plan('le vieux chat', 'fr', undefined, true);
    expect(user_text(as_phrase)).toMatch(
      /^Break down this French phrase, which the learner selected from the text below: «le vieux chat»\nIt is a fragment: translate exactly these words as a phrase\. Don't complete it into a sentence or translate words outside it\.\nReturn JSON /,
    );
    expect(user_text(as_sentence)).toMatch(/^Break down this French sentence: «le vieux chat»\nReturn JSON /);
    expect(as_sentence.cache!.parts).toEqual(['fr', 'en', 'A2', 'le vieux chat', '', '']);
    expect(as_phrase.cache!.parts).toEqual(['fr', 'en', 'A2', 'le vieux chat', '', 'phrase']);
  });

  it('cuts the context to 600 code units in the prompt and keys the whole of it', () => {
    const context = 'a'.repeat(599) + '𠮷' + 'tail';
    const plan = sentence_plan('s', 'es', context, false);
    expect(user_text(plan)).toContain(`\nSurrounding text (for context only): «${context.slice(0, 600)}»\n`);
    expect(user_text(plan)).not.toContain('tail');
    expect(plan.cache!.parts[4]).toBe(context);
  });

  it.each([
    ['ja', 'CEFR or JLPT level', true],
    ['zh-Hant', 'CEFR or HSK level', true],
    ['zh-Hans', 'CEFR or HSK level', true],
    ['yue', 'CEFR level', true],
    ['ko', 'CEFR level', true],
    ['es', 'CEFR level', false],
  ])('for %s names the level scale "%s"; a reading: %s', (lang, scale, reading) => {
    const plan = sentence_plan('s', lang, '', false);
    expect(user_text(plan)).toContain(`"level": ${scale}}]`);
    expect(user_text(plan)).not.toContain('Surrounding text');
    expect(user_text(plan).includes(' of the word as written, "g"')).toBe(reading);
    const token = (plan.options.schema as { properties: { tokens: { items: { required: string[] } } } }).properties
      .tokens.items;
    expect(token.required).toEqual(reading ? ['t', 'l', 'r', 'g', 'p'] : ['t', 'l', 'g', 'p']);
  });
});
