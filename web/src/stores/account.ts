// What the main page knows of the user's account: the session's status and the service's profile.
// Only the main page loads it; sidebar, settings, onboarding, feedback and phone sync read it.
import { create } from 'zustand';
import { coded_failure, error_message } from '../bridge/errors';
import { listen_native } from '../bridge/events';
import { NativeApi } from '../bridge/native_api';
import type { AccountStatus } from '../bridge/native_types';
import { in_shell } from '../bridge/shell';

/** The service's profile as sent; the pages read only `marketing`. */
export type AccountProfile = { marketing?: boolean; [member: string]: unknown };

export interface AccountStoreState {
  status: AccountStatus | null;
  me: AccountProfile | null;
  meError: string | null;
  loading: boolean;
  refresh(): Promise<void>;
  /** Answers the development code the service sent along, or null in production. */
  start(email: string): Promise<string | null>;
  verify(email: string, code: string, marketing?: boolean): Promise<void>;
  setMarketing(on: boolean): Promise<void>;
  logout(): Promise<void>;
  deleteAccount(): Promise<void>;
}

/** A focus refreshes the account only when the last load is older than this. */
export const FOCUS_REFRESH_MS = 30_000;

let last_load = 0;

/** The message to show for a failure of an account command. */
export function account_error_text(error: unknown): string {
  return coded_failure(error)?.reason ?? error_message(error);
}

export const AccountStore = create<AccountStoreState>()((set, get) => ({
  status: null,
  me: null,
  meError: null,
  loading: false,

  async refresh() {
    if (!in_shell()) return;
    last_load = Date.now();
    const status = await NativeApi.accountStatus().catch(() => null);
    set({ status });
    if (!status?.signedIn) {
      set({ me: null, meError: null });
      return;
    }
    set({ loading: true });
    try {
      const me = await NativeApi.accountMe();
      set({ me, meError: null });
    } catch (error) {
      set({ meError: account_error_text(error) });
    } finally {
      set({ loading: false });
    }
  },

  start: (email) => NativeApi.accountStart(email),

  async verify(email, code, marketing = false) {
    await NativeApi.accountVerify(email, code, marketing);
    await get().refresh();
  },

  async setMarketing(on) {
    const answer = await NativeApi.accountSetMarketing(on);
    const me = get().me;
    if (me) set({ me: { ...me, marketing: answer?.marketing } });
  },

  async logout() {
    await NativeApi.accountLogout();
    await get().refresh();
  },

  async deleteAccount() {
    await NativeApi.accountDelete();
    await get().refresh();
  },
}));

/**
 * Keeps the store current: refreshes at once, on every `account://changed`, and on focus when the
 * last load is older than 30 s. Answers the function that stops it.
 */
export function init_account(): () => void {
  const refresh = () => void AccountStore.getState().refresh();
  refresh();
  const stop_changed = listen_native('accountChanged', refresh);
  const on_focus = () => {
    if (Date.now() - last_load > FOCUS_REFRESH_MS) refresh();
  };
  window.addEventListener('focus', on_focus);
  return () => {
    stop_changed();
    window.removeEventListener('focus', on_focus);
  };
}

/** The signed-in e-mail, or null when no account is signed in. */
export function signed_in_email(status: AccountStatus | null): string | null {
  return status?.signedIn ? status.email : null;
}
