// The built-in sample scene: a role-playing game's dialogue painted in the learner's language, read
// by the same image import as any picture, so a new user can try the Lens without a game.
import { CATALOGUE, plan_task, reply_members, run_json } from '../../ai/catalogue';
import { language_of } from '../../lib/languages';
import { error_message } from '../../bridge';
import { UiState } from './ui_state';
import { toast } from '../../ui/kit';

export interface SceneText {
  speaker: string;
  lines: string[];
  choices: string[];
  quest: string;
  hud: string;
}

export const SAMPLE_SCENES: Readonly<Record<string, SceneText>> = {
  en: {
    speaker: 'Village Elder',
    lines: [
      'Welcome, traveler! We have been expecting you.',
      'They say ancient ruins lie in the northern forest.',
      'Be careful on the road.',
    ],
    choices: ['Accept', 'Decline'],
    quest: 'Quest: The Forgotten Ruins',
    hud: 'Health',
  },
  ja: {
    speaker: '村の長老',
    lines: ['旅の者よ、よく来てくれた。', '北の森に古い遺跡があるという。', '気をつけて行くのじゃぞ。'],
    choices: ['引き受ける', '断る'],
    quest: 'クエスト：古の遺跡',
    hud: '体力',
  },
  es: {
    speaker: 'Anciano de la aldea',
    lines: [
      '¡Bienvenido, viajero! Te estábamos esperando.',
      'Dicen que en el bosque del norte hay unas ruinas antiguas.',
      'Ten cuidado en el camino.',
    ],
    choices: ['Aceptar', 'Rechazar'],
    quest: 'Misión: Las ruinas olvidadas',
    hud: 'Salud',
  },
  fr: {
    speaker: 'Doyen du village',
    lines: [
      'Bienvenue, voyageur ! Nous t’attendions.',
      'On dit que des ruines anciennes se cachent dans la forêt du nord.',
      'Sois prudent sur la route.',
    ],
    choices: ['Accepter', 'Refuser'],
    quest: 'Quête : Les ruines oubliées',
    hud: 'Santé',
  },
  de: {
    speaker: 'Dorfältester',
    lines: [
      'Willkommen, Reisender! Wir haben dich erwartet.',
      'Man sagt, im nördlichen Wald liegen uralte Ruinen.',
      'Sei vorsichtig unterwegs.',
    ],
    choices: ['Annehmen', 'Ablehnen'],
    quest: 'Quest: Die vergessenen Ruinen',
    hud: 'Leben',
  },
  it: {
    speaker: 'Anziano del villaggio',
    lines: [
      'Benvenuto, viaggiatore! Ti stavamo aspettando.',
      'Si dice che nella foresta a nord ci siano antiche rovine.',
      'Fai attenzione lungo la strada.',
    ],
    choices: ['Accetta', 'Rifiuta'],
    quest: 'Missione: Le rovine dimenticate',
    hud: 'Salute',
  },
  pt: {
    speaker: 'Ancião da aldeia',
    lines: [
      'Bem-vindo, viajante! Estávamos à sua espera.',
      'Dizem que há ruínas antigas na floresta do norte.',
      'Tenha cuidado na estrada.',
    ],
    choices: ['Aceitar', 'Recusar'],
    quest: 'Missão: As ruínas esquecidas',
    hud: 'Vida',
  },
  ko: {
    speaker: '마을 장로',
    lines: ['어서 오게, 나그네여! 기다리고 있었네.', '북쪽 숲에 오래된 유적이 있다고 하더군.', '가는 길 조심하게.'],
    choices: ['수락한다', '거절한다'],
    quest: '퀘스트: 잊혀진 유적',
    hud: '체력',
  },
  'zh-Hans': {
    speaker: '村长老',
    lines: ['旅人，欢迎你！我们一直在等你。', '听说北边的森林里有一座古老的遗迹。', '路上要小心啊。'],
    choices: ['接受', '拒绝'],
    quest: '任务：被遗忘的遗迹',
    hud: '生命',
  },
  'zh-Hant': {
    speaker: '村長老',
    lines: ['旅人，歡迎你！我們一直在等你。', '聽說北邊的森林裡有一座古老的遺跡。', '路上要小心啊。'],
    choices: ['接受', '拒絕'],
    quest: '任務：被遺忘的遺跡',
    hud: '生命',
  },
  ru: {
    speaker: 'Деревенский старейшина',
    lines: [
      'Добро пожаловать, путник! Мы тебя ждали.',
      'Говорят, в северном лесу есть древние руины.',
      'Будь осторожен в пути.',
    ],
    choices: ['Принять', 'Отказаться'],
    quest: 'Задание: Забытые руины',
    hud: 'Здоровье',
  },
  uk: {
    speaker: 'Сільський старійшина',
    lines: [
      'Ласкаво просимо, мандрівнику! Ми на тебе чекали.',
      'Кажуть, у північному лісі є стародавні руїни.',
      'Будь обережний у дорозі.',
    ],
    choices: ['Прийняти', 'Відмовитися'],
    quest: 'Завдання: Забуті руїни',
    hud: 'Здоров’я',
  },
};

/** The scene's texts in a language: built in, else translated for this call only, else English. */
export async function sample_scene_text(lang: string): Promise<SceneText> {
  const built_in = SAMPLE_SCENES[lang];
  if (built_in) return built_in;
  const english = SAMPLE_SCENES.en!;
  const messages = [
    { role: 'system' as const, content: 'You translate short video game dialogue. Reply with JSON only.' },
    {
      role: 'user' as const,
      content: `Translate this RPG scene into ${language_of(lang).name}, keep the same JSON shape and tone:\n${JSON.stringify(english)}`,
    },
  ];
  try {
    const reply = reply_members(await run_json<unknown>(plan_task(CATALOGUE.sample_scene_text, messages)));
    const lines = Array.isArray(reply.lines) ? reply.lines.filter((l): l is string => typeof l === 'string') : [];
    if (lines.length === 0) return english;
    const text = (v: unknown, fallback: string) => (typeof v === 'string' ? v : fallback);
    const choices = Array.isArray(reply.choices) ? reply.choices.filter((c): c is string => typeof c === 'string') : [];
    return {
      speaker: text(reply.speaker, english.speaker),
      lines,
      choices: choices.length >= 2 ? choices : english.choices,
      quest: text(reply.quest, english.quest),
      hud: text(reply.hud, english.hud),
    };
  } catch {
    return english;
  }
}

/** Park–Miller minimal standard generator: the same numbers in [0, 1) for the same seed. */
export function park_miller(seed: number): () => number {
  let state = seed;
  return () => {
    state = (state * 16807) % 2147483647;
    return (state - 1) / 2147483646;
  };
}

// CJK families come before the generic ones so every script finds a glyph on Linux.
const FONTS =
  '"Hiragino Sans", "PingFang SC", "Apple SD Gothic Neo", "Yu Gothic UI", "Microsoft YaHei", "Malgun Gothic", ' +
  '"Noto Sans CJK JP", "Noto Sans CJK SC", "Noto Sans CJK TC", "Noto Sans CJK KR", system-ui, sans-serif';

const font = (weight: number, px: number) => `${weight} ${px}px ${FONTS}`;

function rounded(g: CanvasRenderingContext2D, x: number, y: number, w: number, h: number, r: number): void {
  g.beginPath();
  g.moveTo(x + r, y);
  g.lineTo(x + w - r, y);
  g.arc(x + w - r, y + r, r, -Math.PI / 2, 0);
  g.lineTo(x + w, y + h - r);
  g.arc(x + w - r, y + h - r, r, 0, Math.PI / 2);
  g.lineTo(x + r, y + h);
  g.arc(x + r, y + h - r, r, Math.PI / 2, Math.PI);
  g.lineTo(x, y + r);
  g.arc(x + r, y + r, r, Math.PI, (Math.PI * 3) / 2);
  g.closePath();
}

/** Paints the scene on a 1920 × 1080 context. */
export function paint_scene(g: CanvasRenderingContext2D, scene: SceneText): void {
  const W = 1920;
  const H = 1080;
  const random = park_miller(7);

  const sky = g.createLinearGradient(0, 0, 0, H * 0.7);
  sky.addColorStop(0, '#0f0c29');
  sky.addColorStop(0.45, '#3b1d6e');
  sky.addColorStop(0.8, '#b4407a');
  sky.addColorStop(1, '#f59e6b');
  g.fillStyle = sky;
  g.fillRect(0, 0, W, H);

  for (let i = 0; i < 160; i++) {
    const x = random() * W;
    const y = random() * H * 0.45;
    g.fillStyle = `rgba(255,255,255,${0.2 + random() * 0.7})`;
    g.fillRect(x, y, 2, 2);
  }

  const moon = g.createRadialGradient(1500, 190, 0, 1500, 190, 140);
  moon.addColorStop(0, 'rgba(255,244,220,1)');
  moon.addColorStop(1, 'rgba(255,244,220,0)');
  g.fillStyle = moon;
  g.fillRect(1360, 50, 280, 280);

  const hills: [number, number, string][] = [
    [560, 170, '#2a1745'],
    [640, 120, '#1d1233'],
    [720, 80, '#140c24'],
  ];
  for (const [base, amplitude, colour] of hills) {
    g.fillStyle = colour;
    g.beginPath();
    g.moveTo(0, H);
    for (let x = 0; x <= W; x += 80) {
      g.lineTo(x, base - Math.abs(Math.sin(x * 0.004 + amplitude)) * amplitude - random() * 30);
    }
    g.lineTo(W, H);
    g.closePath();
    g.fill();
  }

  // the castle: a keep with battlements, a turret with a pointed roof, lit windows
  g.fillStyle = '#0b0716';
  g.fillRect(1200, 420, 240, 310);
  for (let i = 0; i < 6; i++) g.fillRect(1200 + i * 44, 396, 26, 26);
  g.fillRect(1180, 360, 70, 370);
  g.beginPath();
  g.moveTo(1172, 362);
  g.lineTo(1215, 290);
  g.lineTo(1258, 362);
  g.closePath();
  g.fill();
  g.fillStyle = '#fbbf24';
  for (const [x, y] of [
    [1205, 420],
    [1290, 500],
    [1370, 560],
  ] as const) {
    g.fillRect(x, y, 18, 28);
  }

  g.fillStyle = '#07040d';
  for (let i = 0; i < 22; i++) {
    const x = i * 90 + random() * 40;
    const top = 760 + random() * 20 - 120;
    g.beginPath();
    g.moveTo(x - 30, 820);
    g.lineTo(x, top);
    g.lineTo(x + 30, 820);
    g.closePath();
    g.fill();
  }
  g.fillStyle = '#0a0612';
  g.fillRect(0, 800, W, H - 800);

  // the figure: robe, hat, orb
  g.fillStyle = '#1a1030';
  g.beginPath();
  g.moveTo(380, 720);
  g.lineTo(420, 590);
  g.lineTo(460, 720);
  g.closePath();
  g.fill();
  g.beginPath();
  g.moveTo(395, 595);
  g.lineTo(420, 530);
  g.lineTo(445, 595);
  g.closePath();
  g.fill();
  const orb = g.createRadialGradient(470, 620, 0, 470, 620, 36);
  orb.addColorStop(0, 'rgba(167,243,208,1)');
  orb.addColorStop(1, 'rgba(167,243,208,0)');
  g.fillStyle = orb;
  g.fillRect(430, 580, 80, 80);

  g.textBaseline = 'alphabetic';
  g.fillStyle = 'rgba(8,6,18,0.72)';
  rounded(g, 48, 40, 400, 74, 18);
  g.fill();
  g.font = font(600, 30);
  g.fillStyle = '#ffffff';
  g.fillText(`${scene.hud}  120 / 120`, 76, 88);
  g.fillStyle = '#34d399';
  rounded(g, 330, 66, 96, 14, 7);
  g.fill();

  g.font = font(600, 32);
  const quest_width = g.measureText(scene.quest).width + 72;
  const quest_x = W - 48 - quest_width;
  g.fillStyle = 'rgba(8,6,18,0.72)';
  rounded(g, quest_x, 40, quest_width, 74, 18);
  g.fill();
  g.fillStyle = '#fbbf24';
  g.fillText(scene.quest, quest_x + 36, 89);

  g.fillStyle = 'rgba(8,6,18,0.82)';
  rounded(g, 180, 790, 1560, 250, 26);
  g.fill();
  g.strokeStyle = '#fbbf24';
  g.lineWidth = 4;
  rounded(g, 188, 798, 1544, 234, 20);
  g.stroke();

  g.font = font(700, 34);
  const tag_width = g.measureText(scene.speaker).width + 60;
  g.fillStyle = '#6d28d9';
  rounded(g, 220, 756, tag_width, 64, 16);
  g.fill();
  g.fillStyle = '#ffffff';
  g.fillText(scene.speaker, 250, 800);

  g.font = font(600, 44);
  g.save();
  g.shadowColor = 'rgba(0,0,0,0.6)';
  g.shadowBlur = 6;
  g.shadowOffsetY = 2;
  g.fillStyle = '#ffffff';
  scene.lines.slice(0, 3).forEach((line, i) => g.fillText(line, 250, 872 + 64 * i, 1420));
  g.restore();

  g.fillStyle = 'rgba(8,6,18,0.78)';
  rounded(g, 1400, 520, 340, 190, 22);
  g.fill();
  g.strokeStyle = 'rgba(255,255,255,0.25)';
  g.lineWidth = 1.5;
  g.stroke();
  g.font = font(600, 40);
  g.fillStyle = '#fbbf24';
  g.fillText('▶', 1434, 596);
  g.fillStyle = '#ffffff';
  if (scene.choices[0]) g.fillText(scene.choices[0], 1484, 596);
  if (scene.choices[1]) g.fillText(scene.choices[1], 1484, 666);
}

/** The scene for a language as a PNG picture. */
export async function render_sample_scene(lang: string): Promise<Blob> {
  const scene = await sample_scene_text(lang);
  const canvas = document.createElement('canvas');
  canvas.width = 1920;
  canvas.height = 1080;
  const g = canvas.getContext('2d');
  if (!g) throw new Error('render failed');
  paint_scene(g, scene);
  const blob = await new Promise<Blob | null>((resolve) => canvas.toBlob(resolve, 'image/png'));
  if (!blob) throw new Error('render failed');
  return blob;
}

export const sample_scene_image = render_sample_scene;

export async function open_sample_scene(lang: string): Promise<void> {
  const id = toast.loading('Painting a sample scene…');
  try {
    const image = await sample_scene_image(lang);
    toast.dismiss(id);
    await UiState.getState().openImage(image);
  } catch (error) {
    toast.error(error_message(error), { id });
  }
}
