// The account section of the settings: who is signed in, the e-mail consent, sign-out and deletion.
import { RefreshCw } from 'lucide-react';
import { useState } from 'react';
import { error_message } from '../../../bridge/errors';
import { AccountStore, account_error_text } from '../../../stores/account';
import { Button, Dialog, Switch, cn, toast } from '../../../ui/kit';
import { SignInForm } from './SignInForm';

export function AccountPanel() {
  const status = AccountStore((s) => s.status);
  const me = AccountStore((s) => s.me);
  const me_error = AccountStore((s) => s.meError);
  const loading = AccountStore((s) => s.loading);
  const [saving, set_saving] = useState(false);
  const [confirming, set_confirming] = useState(false);
  const [deleting, set_deleting] = useState(false);

  if (!status?.signedIn) {
    return (
      <div className="flex flex-col gap-3">
        <p className="text-sm font-medium">Sign in to Talvenix</p>
        <SignInForm />
      </div>
    );
  }

  const set_marketing = async (on: boolean) => {
    set_saving(true);
    try {
      await AccountStore.getState().setMarketing(on);
    } catch (e) {
      toast.error("Couldn't save that", { description: account_error_text(e) });
    } finally {
      set_saving(false);
    }
  };

  const delete_account = async () => {
    set_deleting(true);
    try {
      await AccountStore.getState().deleteAccount();
      set_confirming(false);
      toast.success('Account deleted');
    } catch (e) {
      toast.error("Couldn't delete the account", { description: error_message(e) });
    } finally {
      set_deleting(false);
    }
  };

  return (
    <div className="flex flex-col gap-4">
      <div className="flex items-start gap-3">
        <div className="min-w-0 flex-1">
          <div className="font-semibold">{loading && !me ? 'Loading…' : 'Talvenix account'}</div>
          <div className="truncate text-sm text-fg-muted">{status.email}</div>
          {me_error && <div className="mt-1 text-sm text-danger">{me_error}</div>}
        </div>
        <Button
          variant="ghost"
          size="icon-sm"
          title="Refresh"
          aria-label="Refresh"
          onClick={() => void AccountStore.getState().refresh()}
        >
          <RefreshCw className={cn('size-4', loading && 'animate-spin')} />
        </Button>
      </div>
      {me && (
        <div className="flex items-center gap-4 rounded-ctl bg-surface-2 px-4 py-3">
          <div className="flex-1">
            <div className="text-sm font-medium">Tips and product news by email</div>
            <div className="text-xs text-fg-muted">
              Now and then: ways to learn more from your games and what's new in Talvenix.
            </div>
          </div>
          <Switch
            checked={me.marketing === true}
            disabled={saving}
            label="Tips and product news by email"
            onChange={(on) => void set_marketing(on)}
          />
        </div>
      )}
      <div className="flex gap-2 border-t border-line pt-4">
        <Button
          onClick={() =>
            void AccountStore.getState()
              .logout()
              .catch(() => {})
          }
        >
          Sign out
        </Button>
        <Button variant="ghost" className="text-danger hover:text-danger" onClick={() => set_confirming(true)}>
          Delete account
        </Button>
      </div>
      <Dialog
        open={confirming}
        onOpenChange={set_confirming}
        title="Delete your Talvenix account?"
        description="Your account is erased from Talvenix's servers. Words, decks and progress on this computer stay."
        footer={
          <>
            <Button variant="ghost" onClick={() => set_confirming(false)}>
              Cancel
            </Button>
            <Button variant="danger" loading={deleting} onClick={() => void delete_account()}>
              Delete account
            </Button>
          </>
        }
      >
        <p className="text-sm">This can't be undone.</p>
      </Dialog>
    </div>
  );
}
