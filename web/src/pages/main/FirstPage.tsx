// Stands in for the onboarding wizard until it exists: the product, its version, and a way in.
import { ArrowRight } from 'lucide-react';
import { useEffect, useState } from 'react';
import { in_shell } from '../../bridge';
import { app_version } from '../../bridge/services';
import { SettingsMirror } from '../../stores/settings';
import { Button } from '../../ui/kit';
import { LogoMark } from '../../ui/learning';

export function FirstPage() {
  const [version, set_version] = useState<string>();

  useEffect(() => {
    if (!in_shell()) return;
    app_version().then(set_version, (e) => console.warn('could not read the version', e));
  }, []);

  return (
    <main className="flex h-screen flex-col items-center justify-center gap-3">
      <div className="drag-strip fixed inset-x-0 top-0 h-10" />
      <LogoMark size={56} />
      <h1 className="font-display text-4xl font-bold tracking-tight">Talvenix</h1>
      <p className="text-sm text-muted-foreground">{version ? `Version ${version}` : 'Loading…'}</p>
      <Button
        variant="primary"
        size="lg"
        className="mt-4"
        onClick={() => SettingsMirror.getState().update({ onboarded: true }).catch(() => {})}
      >
        Get started <ArrowRight className="size-4" />
      </Button>
    </main>
  );
}
