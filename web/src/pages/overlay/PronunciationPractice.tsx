// Read-aloud practice: the learner listens, records the text, and gets a score with coaching. The
// recording is transcribed by the native side, the transcript compared by the model, and the words
// heard are marked. The microphone is released on every path once it was granted.
import { Mic, RotateCcw, Square } from 'lucide-react';
import { useEffect, useRef, useState } from 'react';
import { writes_without_spaces } from '../../lib/languages';
import { microphone, microphone_reason, type MicRecording } from '../../ai/microphone';
import { score_speaking, type SpeakingReply } from '../../ai/study_tasks';
import { NativeApi } from '../../bridge/native_api';
import { error_message } from '../../bridge/errors';
import { XP, add_activity } from '../../engine/progress';
import { fold_text } from '../../lib/text';
import { Button, cn } from '../../ui/kit';
import { SignInNote } from './LensChrome';
import { ListenButton, ThinkingIndicator } from '../../ui/learning';

export const RECORDING_LIMIT_MS = 15_000;
export const NOTHING_RECORDED = 'Nothing was recorded — try again.';
const METER_BARS = 24;

export interface SpokenMark {
  unit: string;
  heard: boolean;
}

const SPACE_OR_PUNCT = /[\s\p{P}\p{S}]/u;

function spoken_units(text: string, lang: string): string[] {
  if (writes_without_spaces(lang)) return [...text].filter((ch) => !SPACE_OR_PUNCT.test(ch));
  return fold_text(text)
    .split(/\s+/)
    .filter((unit) => unit !== '');
}

/** Each unit of the target text, marked heard when the transcript has the same unit anywhere. */
export function mark_spoken_words(target: string, heard: string, lang: string): SpokenMark[] {
  const said = new Set(spoken_units(heard, lang));
  return spoken_units(target, lang).map((unit) => ({ unit, heard: said.has(unit) }));
}

export type ScoreTone = 'known' | 'learning' | 'danger';

export function score_tone(score: number): ScoreTone {
  return score >= 80 ? 'known' : score >= 55 ? 'learning' : 'danger';
}

const TONE_CLASS: Record<ScoreTone, string> = { known: 'text-known', learning: 'text-learning', danger: 'text-danger' };

type Phase = 'idle' | 'recording' | 'thinking' | 'done' | 'error';

interface Recording {
  recording?: MicRecording;
  frame?: number;
  timer?: ReturnType<typeof setTimeout>;
  /** Cleared when the component goes away, so a cut-short recording is never sent. */
  collect: boolean;
  /** Asked to stop: its audio is on its way. */
  stopping: boolean;
}

/**
 * Whether the recording could be heard back: signed in, or with the learner's own TensorX key. A check
 * that cannot be made lets the recording go ahead; the transcription then says what is missing.
 */
async function speech_signed_out(): Promise<boolean> {
  const [status, keys] = await Promise.all([
    NativeApi.accountStatus().catch(() => null),
    NativeApi.aiStatus().catch(() => null),
  ]);
  if (!status || status.signedIn || !keys) return false;
  return !keys.some((key) => key.id === 'tensorx' && key.configured);
}

function stop_meter(rec: Recording): void {
  if (rec.frame !== undefined) cancelAnimationFrame(rec.frame);
  rec.frame = undefined;
  if (rec.timer !== undefined) clearTimeout(rec.timer);
  rec.timer = undefined;
}

export interface PronunciationPracticeProps {
  text: string;
  lang: string;
  className?: string;
  onScore?: (score: number) => void;
}

export function PronunciationPractice({ text, lang, className, onScore }: PronunciationPracticeProps) {
  const [phase, set_phase] = useState<Phase>('idle');
  const [heard, set_heard] = useState('');
  const [result, set_result] = useState<SpeakingReply | null>(null);
  const [error, set_error] = useState('');
  const [level, set_level] = useState(0);
  const [signed_out, set_signed_out] = useState(false);
  const current = useRef<Recording | null>(null);
  const mounted = useRef(true);
  const latest = useRef({ text, lang, onScore });
  latest.current = { text, lang, onScore };

  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
      const rec = current.current;
      if (rec) {
        rec.collect = false;
        stop_meter(rec);
        rec.recording?.discard();
      }
    };
  }, []);

  const score = async (audio: Blob) => {
    const { text: target, lang: code } = latest.current;
    set_phase('thinking');
    try {
      const reply = (await NativeApi.aiTranscribe(audio, code)) as { text?: unknown };
      const transcript = typeof reply?.text === 'string' ? reply.text : '';
      if (!mounted.current) return;
      set_heard(transcript);
      const scored = await score_speaking(target, transcript, code);
      if (!mounted.current) return;
      set_result(scored);
      latest.current.onScore?.(Number(scored.score) || 0);
      await add_activity({ xp: XP.speaking }).catch(() => {});
      set_phase('done');
    } catch (e) {
      if (!mounted.current) return;
      set_error(error_message(e));
      set_phase('error');
    }
  };

  const start = async () => {
    set_error('');
    set_result(null);
    set_heard('');
    const rec: Recording = { collect: true, stopping: false };
    current.current = rec;
    // Asked before the microphone opens: a recording nobody can hear back is only lost effort.
    const blocked = await speech_signed_out();
    if (!mounted.current || current.current !== rec) return;
    set_signed_out(blocked);
    if (blocked) {
      set_phase('idle');
      return;
    }
    try {
      const mic = microphone();
      if (!mic) throw new Error('this page cannot record');
      const recording = await mic.open();
      if (!mounted.current || current.current !== rec) {
        recording.discard();
        return;
      }
      rec.recording = recording;
      recording.onended = () => stop();
      set_phase('recording');
      const tick = () => {
        set_level(recording.peak());
        rec.frame = requestAnimationFrame(tick);
      };
      rec.frame = requestAnimationFrame(tick);
      rec.timer = setTimeout(() => stop(), RECORDING_LIMIT_MS);
    } catch (e) {
      if (!mounted.current) return;
      set_error(`Microphone unavailable: ${microphone_reason(e)}`);
      set_phase('error');
    }
  };

  const stop = () => {
    const rec = current.current;
    if (!rec?.recording || rec.stopping) return;
    rec.stopping = true;
    stop_meter(rec);
    void rec.recording.finish().then(
      (audio) => {
        if (!rec.collect || !mounted.current) return;
        if (!audio) {
          set_error(NOTHING_RECORDED);
          set_phase('error');
          return;
        }
        void score(audio);
      },
      (e) => {
        if (!rec.collect || !mounted.current) return;
        set_error(error_message(e));
        set_phase('error');
      },
    );
  };

  const marks = heard ? mark_spoken_words(text, heard, lang) : [];

  return (
    <div data-testid="practice" className={cn('rounded-card border border-line p-3', className)}>
      <div className="flex items-center gap-2">
        {phase === 'recording' ? (
          <Button variant="danger" size="sm" icon={<Square className="size-3.5 fill-current" />} onClick={stop}>
            Stop
          </Button>
        ) : (
          <Button
            variant="primary"
            size="sm"
            disabled={phase === 'thinking'}
            icon={phase === 'done' ? <RotateCcw className="size-4" /> : <Mic className="size-4" />}
            onClick={() => void start()}
          >
            {phase === 'done' ? 'Try again' : 'Read it aloud'}
          </Button>
        )}
        <ListenButton text={text} lang={lang} />
        {phase === 'recording' && (
          <div data-testid="level-meter" className="flex h-7 flex-1 items-center gap-[3px]">
            {Array.from({ length: METER_BARS }, (_, i) => (
              <span
                key={i}
                className="w-1 rounded-full bg-danger/80"
                style={{
                  height: `${Math.max(12, Math.min(100, level * 140 * (0.5 + Math.abs(Math.sin(i * 1.7 + level * 9)))))}%`,
                }}
              />
            ))}
          </div>
        )}
        {phase === 'thinking' && <ThinkingIndicator label="Listening back" />}
        {phase === 'idle' && (
          <span className="text-xs text-fg-muted">
            Listen, then record yourself — Talvenix scores your pronunciation.
          </span>
        )}
        {result && (
          <span className="ml-auto flex items-baseline gap-2">
            <span
              data-testid="practice-score"
              className={cn('text-2xl font-bold', TONE_CLASS[score_tone(Number(result.score) || 0)])}
            >
              {Math.round(Number(result.score) || 0)}
            </span>
            <span className="text-sm text-fg-muted">{result.verdict}</span>
          </span>
        )}
      </div>
      {signed_out && <SignInNote className="mt-2" />}
      {error && <p className="mt-2 text-sm text-danger">{error}</p>}
      {heard && (
        <div className="mt-2 space-y-1.5 text-sm">
          <div className="flex flex-wrap gap-1" lang={lang}>
            {marks.map((mark, i) => (
              <span
                key={i}
                data-heard={mark.heard}
                className={cn(
                  'rounded px-1.5 py-0.5',
                  mark.heard ? 'bg-known/15 text-known' : 'bg-danger/15 text-danger',
                )}
              >
                {mark.unit}
              </span>
            ))}
          </div>
          <p className="text-fg-muted">Heard: {heard}</p>
          {result?.issues?.map((issue, i) => (
            <p key={i}>
              <b>{issue.expected}</b> → {issue.heard}: {issue.tip}
            </p>
          ))}
          {result?.tip && <p className="text-fg-muted">{result.tip}</p>}
        </div>
      )}
    </div>
  );
}
