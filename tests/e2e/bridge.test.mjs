import { after, before, describe } from 'node:test';
import { PAGES, use_talvenix } from './harness.mjs';
import { ipc_checks } from './shared_ipc_checks.mjs';

const app = use_talvenix();

// The same checks run against the desktop program in gtk.test.mjs.
describe('the bridge between pages and the program', () => {
  let main;
  let overlay;
  let popup;

  before(async () => {
    main = await app.open(PAGES.main);
    overlay = await app.open(PAGES.overlay);
    popup = await app.open(PAGES.popup);
  });

  after(async () => {
    for (const page of [main, overlay, popup]) await page?.close();
  });

  ipc_checks(() => ({ main, overlay, popup }));
});
