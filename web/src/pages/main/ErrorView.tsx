// What a page shows instead of itself when drawing it failed: what went wrong, and the way back Home.
import { Component, type ReactNode } from 'react';
import { TriangleAlert } from 'lucide-react';
import { useNavigate, useRouteError } from 'react-router';
import { error_message } from '../../bridge';
import { Button, EmptyState } from '../../ui/kit';
import { Page } from '../../ui/page';
import { UiState } from './ui_state';

function ErrorNote({ error, action }: { error: unknown; action: ReactNode }) {
  return (
    <div data-testid="page-error" className="grid min-h-full place-items-center">
      <EmptyState
        icon={<TriangleAlert className="size-6" />}
        title="This page ran into a problem"
        body={<span className="selectable break-words">{error_message(error)}</span>}
        action={action}
      />
    </div>
  );
}

/** The routes' error view: the failed page's place in the window, with the way back Home. */
export function PageError() {
  const error = useRouteError();
  const navigate = useNavigate();
  return (
    <Page>
      <ErrorNote
        error={error}
        action={
          <Button
            variant="primary"
            onClick={() => {
              // Whatever lay over the page goes too: it may be what failed.
              UiState.getState().closeLens();
              navigate('/');
            }}
          >
            Back to Home
          </Button>
        }
      />
    </Page>
  );
}

/** Keeps a failure of what it holds (the embedded Lens) from taking the window down: `onClose` leaves it. */
export class CloseOnError extends Component<
  { onClose: () => void; children: ReactNode },
  { error: unknown; failed: boolean }
> {
  state = { error: null as unknown, failed: false };

  static getDerivedStateFromError(error: unknown) {
    return { error, failed: true };
  }

  render() {
    if (!this.state.failed) return this.props.children;
    return (
      <div className="fixed inset-0 z-50 grid place-items-center bg-surface">
        <ErrorNote
          error={this.state.error}
          action={
            <Button variant="primary" onClick={this.props.onClose}>
              Close the Lens
            </Button>
          }
        />
      </div>
    );
  }
}
