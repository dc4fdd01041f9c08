// A private X server whose root window shows a picture: what the program captures when a test has no
// real game to show.
import { execFileSync, spawn, spawnSync } from 'node:child_process';
import path from 'node:path';

export const SCREEN = { width: 1920, height: 1080 };

/**
 * Starts Xvfb on a display it picks itself, the one place the end-to-end tests start it; `display` resolves
 * to ":N" once the server has said which.
 */
export function start_xvfb() {
  const server = spawn(
    'Xvfb',
    ['-displayfd', '3', '-screen', '0', `${SCREEN.width}x${SCREEN.height}x24`, '-nolisten', 'tcp', '-noreset'],
    { stdio: ['ignore', 'ignore', 'ignore', 'pipe'] },
  );
  const display = new Promise((resolve, reject) => {
    let text = '';
    const timer = setTimeout(() => reject(new Error('Xvfb printed no display')), 10_000);
    server.stdio[3].on('data', (chunk) => {
      text += chunk;
      if (!text.includes('\n')) return;
      clearTimeout(timer);
      server.stdio[3].destroy();
      resolve(`:${text.trim()}`);
    });
    server.once('error', reject);
  });
  return { server, display };
}

/**
 * Renders a scene into a PNG in `folder` and answers its path. A text is {text, x, y, size?, font?,
 * fill?}; boxes {x, y, w, h, fill} are drawn first (a dialogue box).
 */
export function render_scene(folder, { shade = '#1e2a44', boxes = [], texts = [] }) {
  const file = path.join(folder, `screen-${Date.now()}-${Math.random().toString(36).slice(2)}.png`);
  const args = ['-size', `${SCREEN.width}x${SCREEN.height}`, `xc:${shade}`];
  for (const b of boxes)
    args.push('-fill', b.fill, '-draw', `roundrectangle ${b.x},${b.y} ${b.x + b.w},${b.y + b.h} 24,24`);
  for (const t of texts) {
    args.push('-fill', t.fill ?? 'white', '-font', t.font ?? 'DejaVu-Sans', '-pointsize', String(t.size ?? 56));
    args.push('-annotate', `+${t.x}+${t.y}`, t.text);
  }
  execFileSync('/usr/bin/convert', [...args, file]);
  return file;
}

/** Renders a scene (as `render_scene`) and shows it on the root window of `display`. */
export function paint_root(display, folder, scene) {
  const file = render_scene(folder, scene);
  // `display` answers 1 even when it has set the picture.
  spawnSync('/usr/bin/display', ['-window', 'root', file], { env: { ...process.env, DISPLAY: display } });
  return file;
}

/** A game-like scene: a dark town, a dialogue box with a Japanese line, and an English caption above. */
export const GAME_SCENE = {
  shade: '#243049',
  boxes: [
    { x: 160, y: 700, w: 1600, h: 300, fill: '#0d1220' },
    { x: 600, y: 160, w: 720, h: 120, fill: '#3a2f1c' },
  ],
  texts: [
    { text: '宝箱を開けた！', x: 260, y: 850, size: 84, font: 'Noto-Sans-CJK-JP' },
    { text: 'Treasure found', x: 720, y: 240, size: 56 },
  ],
};
