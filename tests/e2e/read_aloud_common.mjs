// What the read-aloud tests of both backends share: the word on Home and the ElevenLabs double.
import { http_request } from './harness.mjs';

export const WORD = '旅人';
// The default voice's speech route, where the native side asks for the audio.
export const SPEECH_PATH = '/v1/text-to-speech/21m00Tcm4TlvDq8ikWAM';

/** The one learning word of the target language, so that Home shows it as the word of the day. */
export const SEED_WORD = {
  query: `INSERT INTO items (id, lang, term, term_norm, meaning, status, created_at, updated_at)
          VALUES ('traveller', 'ja', $1, $1, 'traveller', 'learning', $2, $2)`,
  values: () => [WORD, Date.now()],
};

/** A control request to the ElevenLabs double (GET without a body). */
export async function speech_double(double, route, body) {
  const reply = await http_request(
    double.ports.elevenlabs,
    body === undefined ? 'GET' : 'POST',
    `/__control/${route}`,
    {
      headers: { 'content-type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
    },
  );
  return JSON.parse(reply.body);
}

/** The speech requests the double received. */
export const speech_requests = async (double) =>
  (await speech_double(double, 'requests')).filter((r) => r.path === SPEECH_PATH);
