import { describe, expect, it } from 'vitest';
import { in_picture_folders } from './pictures';

const ROOTS = ['/home/kai/.local/share/gg.vorn.desktop/captures/', '/home/kai/.local/share/gg.vorn.desktop/crops/'];

describe('which stored picture paths may be loaded', () => {
  it.each([
    ['/home/kai/.local/share/gg.vorn.desktop/captures/a.jpg', true],
    ['/home/kai/.local/share/gg.vorn.desktop/crops/sub/b.jpg', true],
    ['/home/kai/.local/share/gg.vorn.desktop/crops/', false],
    ['/home/kai/.local/share/gg.vorn.desktop/crops/../secrets.json', false],
    ['/home/kai/.local/share/gg.vorn.desktop/crops/./b.jpg', false],
    ['/home/kai/.local/share/gg.vorn.desktop/cropsX/b.jpg', false],
    ['/etc/passwd', false],
    ['https://example.com/b.jpg', false],
    ['data:image/png;base64,AAAA', false],
    ['crops/b.jpg', false],
  ])('%s → %s', (path, allowed) => {
    expect(in_picture_folders(path, ROOTS)).toBe(allowed);
  });
});
