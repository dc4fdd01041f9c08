// Every time limit and screen delay of the lesson player in one place. An end-to-end run may shorten them
// with `window.__talvenixLessonTimes` set before the page loads; nothing else about the lesson changes.

export const LESSON_TIMES = {
  /** The example sentences of a lesson are waited for this long. */
  sentences: 45_000,
  /** The AI grader's verdict on a typed answer. */
  grade: 12_000,
  /** The speed round's length is the exercise's own (`seconds`); its clock is read this often. */
  speedPoll: 100,
  speedCount: 680,
  speedGo: 460,
  speedOver: 650,
  introSpeak: 320,
  listenSpeak: 360,
  autoplay: 300,
  comboSound: 160,
  matchFlash: 520,
  xpPop: 900,
  confetti: 350,
  confettiSides: 260,
};

const OVERRIDE_GLOBAL = '__talvenixLessonTimes';
const override = (globalThis as Record<string, unknown>)[OVERRIDE_GLOBAL];
if (override && typeof override === 'object') {
  for (const [name, value] of Object.entries(override)) {
    if (name in LESSON_TIMES && typeof value === 'number' && value >= 0)
      (LESSON_TIMES as Record<string, number>)[name] = value;
  }
}

/** Settles with the promise, or with `fallback` once `ms` have passed; the promise itself runs on. */
export function within<T, F>(promise: Promise<T>, ms: number, fallback: F): Promise<T | F> {
  return new Promise((resolve) => {
    const timer = setTimeout(() => resolve(fallback), ms);
    promise.then(
      (value) => {
        clearTimeout(timer);
        resolve(value);
      },
      () => {
        clearTimeout(timer);
        resolve(fallback);
      },
    );
  });
}
