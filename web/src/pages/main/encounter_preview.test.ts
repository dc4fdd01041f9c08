import { beforeEach, describe, expect, it, vi } from 'vitest';

const native = vi.hoisted(() => ({ encounterPreview: vi.fn() }));
const toasts = vi.hoisted(() => ({ error: vi.fn() }));
const items = vi.hoisted(() => ({ list_items: vi.fn() }));
vi.mock('../../bridge/native_api', () => ({ NativeApi: native }));
vi.mock('../../ui/kit', () => ({ toast: toasts }));
vi.mock('../../engine/items', () => items);

import { preview_newest_word } from './encounter_preview';

beforeEach(() => vi.clearAllMocks());

describe('the settings’ encounter preview', () => {
  it('quizzes the newest word being learnt, and tells the user when the popup could not show', async () => {
    items.list_items.mockResolvedValue([{ id: 'w1', term: '猫' }]);
    native.encounterPreview.mockRejectedValue(new Error('no display to show the popup on'));
    await preview_newest_word('ja');
    expect(items.list_items).toHaveBeenCalledWith({ lang: 'ja', status: 'learning' }, 'newest', 1);
    expect(native.encounterPreview).toHaveBeenCalledWith('w1', '猫');
    expect(toasts.error).toHaveBeenCalledWith('no display to show the popup on');
  });

  it('says why there is nothing to show without a word being learnt', async () => {
    items.list_items.mockResolvedValue([]);
    await preview_newest_word('ja');
    expect(native.encounterPreview).not.toHaveBeenCalled();
    expect(toasts.error).toHaveBeenCalledWith("Save a word first — encounters quiz words you're learning");
  });
});
