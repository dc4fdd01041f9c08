// @vitest-environment happy-dom
import { act } from 'react';
import { RouterProvider, createMemoryRouter } from 'react-router';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { use_react_root } from '../../testing/react_root';
import { CloseOnError, PageError } from './ErrorView';
import { UiState } from './ui_state';

const view = use_react_root();

function Broken(): never {
  throw new TypeError('n is not iterable');
}

const button = (name: string) =>
  [...document.querySelectorAll('button')].find((b) => b.textContent?.includes(name)) as HTMLButtonElement;

afterEach(() => vi.restoreAllMocks());

describe('a page that fails to draw', () => {
  it('shows what went wrong in its place and leads back Home, closing what lay over it', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const close_lens = vi.spyOn(UiState.getState(), 'closeLens').mockImplementation(() => {});
    const router = createMemoryRouter(
      [
        {
          path: '/',
          errorElement: <PageError />,
          children: [
            { index: true, element: <p>Home page</p> },
            { path: 'moments', element: <Broken /> },
          ],
        },
      ],
      { initialEntries: ['/moments'] },
    );
    view.render(<RouterProvider router={router} />);
    const error = document.querySelector('[data-testid="page-error"]');
    expect(error?.textContent).toContain('n is not iterable');

    await act(async () => button('Back to Home').click());
    expect(document.querySelector('[data-testid="page-error"]')).toBeNull();
    expect(document.body.textContent).toContain('Home page');
    expect(close_lens).toHaveBeenCalled();
  });

  it('a failing Lens is left by its own close, the window behind it untouched', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const close = vi.fn();
    view.render(
      <>
        <p>The page behind</p>
        <CloseOnError onClose={close}>
          <Broken />
        </CloseOnError>
      </>,
    );
    expect(document.querySelector('[data-testid="page-error"]')?.textContent).toContain('n is not iterable');
    expect(document.body.textContent).toContain('The page behind');
    await act(async () => button('Close the Lens').click());
    expect(close).toHaveBeenCalledTimes(1);
  });
});
