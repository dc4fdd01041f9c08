// A release of the program for the update checks: a copy of the built program in a folder of its own
// (what gets replaced), the program plus a marker as the package (an ELF with bytes appended runs the
// same), a tampered package, and two minisign key pairs with their signatures, made at start.
import { execFileSync } from 'node:child_process';
import { chmodSync, copyFileSync, mkdirSync, mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';

export const MARKER = Buffer.from('\ntalvenix-update-test-marker\n');

export function make_release(program_path) {
  const work = mkdtempSync(path.join(tmpdir(), 'talvenix-update-'));
  const at = (name) => path.join(work, name);
  const bin = at('bin');
  mkdirSync(bin);
  const program = path.join(bin, 'talvenix');
  copyFileSync(program_path, program);
  chmodSync(program, 0o755);
  const original = readFileSync(program);
  writeFileSync(at('package'), Buffer.concat([original, MARKER]));
  const tampered = Buffer.concat([original, MARKER]);
  tampered[tampered.length - 3] ^= 0x01;
  writeFileSync(at('tampered'), tampered);
  const minisign = (...args) => execFileSync('minisign', args, { stdio: ['ignore', 'ignore', 'inherit'] });
  minisign('-G', '-W', '-p', at('ours.pub'), '-s', at('ours.key'));
  minisign('-G', '-W', '-p', at('theirs.pub'), '-s', at('theirs.key'));
  minisign('-S', '-s', at('ours.key'), '-m', at('package'), '-x', at('ours.sig'));
  minisign('-S', '-s', at('theirs.key'), '-m', at('package'), '-x', at('theirs.sig'));
  const b64 = (name) => readFileSync(at(name)).toString('base64');
  return { work, at, bin, program, original, b64 };
}

/** The manifest the release double serves for `version`, with the package at that double. */
export function manifest(releases_base, version, signature_b64) {
  return {
    version,
    notes: 'Faster lookups',
    pub_date: '2026-12-01T00:00:00Z',
    platforms: { 'linux-x86_64': { url: `${releases_base}/releases/package`, signature: signature_b64 } },
  };
}

/** Clicks the enabled button that reads `text` in a desktop program's main page; answers whether it found one. */
export const click_button = (desktop, text) =>
  desktop.evaluate(
    'main',
    (t) => {
      const button = [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === t && !b.disabled);
      button?.click();
      return !!button;
    },
    text,
  );

/** Whether a desktop program's main page shows `text`. */
export const shows_text = (desktop, text) => desktop.evaluate('main', (t) => document.body.innerText.includes(t), text);
