// @vitest-environment happy-dom
import { act } from 'react';
import { beforeEach, describe, expect, it } from 'vitest';
import { fake_shell, install_shell, settle, type FakeShell } from '../../../bridge/fake_shell';
import { SignInForm } from './SignInForm';
import { use_react_root } from '../../../testing/react_root';

const view = use_react_root();
let shell: FakeShell;
let done = 0;

const input = (label: string) => view.host.querySelector<HTMLInputElement>(`input[aria-label="${label}"]`)!;
const button = (text: string) => [...view.host.querySelectorAll('button')].find((b) => b.textContent === text)!;
const verifies = () => shell.calls.filter((c) => c.cmd === 'account_verify');

function type_into(field: HTMLInputElement, value: string) {
  const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!;
  setter.call(field, value);
  field.dispatchEvent(new Event('input', { bubbles: true }));
}

async function to_code_phase(dev_code: string | null) {
  shell.answer = (cmd) =>
    cmd === 'account_start'
      ? Promise.resolve(dev_code)
      : cmd === 'account_verify'
        ? Promise.reject('VORN:invalid_code:That code is wrong.')
        : Promise.resolve(null);
  await act(async () => view.root.render(<SignInForm onDone={() => (done += 1)} />));
  await act(async () => type_into(input('Email'), '  ana@example.org '));
  await act(async () => button('Continue with email').click());
  await act(settle);
}

beforeEach(() => {
  shell = fake_shell('main');
  install_shell(shell);
  done = 0;
});

describe('the sign-in form', () => {
  it('sends the trimmed address; a development code fills the field and waits for Sign in', async () => {
    await to_code_phase('482913');
    expect(shell.calls[0]).toMatchObject({ cmd: 'account_start', args: { email: 'ana@example.org' } });
    expect(input('Code').value).toBe('482913');
    expect(view.host.textContent).toContain('Dev server: code filled in automatically.');
    expect(verifies()).toHaveLength(0);
    expect(document.activeElement).toBe(input('Code'));
  });

  it('drops letters, submits a 12-digit paste once with six digits, and clears the code on refusal', async () => {
    await to_code_phase(null);
    await act(async () => type_into(input('Code'), '1a2b'));
    expect(input('Code').value).toBe('12');
    await act(async () => type_into(input('Code'), '123456789012'));
    await act(settle);
    expect(verifies()).toHaveLength(1);
    expect(verifies()[0].args).toEqual({ email: 'ana@example.org', code: '123456', marketing: false });
    expect(view.host.textContent).toContain('That code is wrong.');
    expect(input('Code').value).toBe('');
    expect(done).toBe(0);
  });
});
