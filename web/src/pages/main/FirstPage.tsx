import { useEffect, useState } from 'react';
import { in_shell, invoke } from '../../bridge';

export function FirstPage() {
  const [version, set_version] = useState<string>();

  useEffect(() => {
    if (!in_shell()) return;
    invoke<string>('plugin:app|version').then(set_version, (e) =>
      console.warn('could not read the version', e),
    );
  }, []);

  return (
    <main className="flex h-screen flex-col items-center justify-center gap-2">
      <h1 className="font-display text-4xl font-bold tracking-tight">Talvenix</h1>
      <p className="text-sm text-muted-foreground">{version ? `Version ${version}` : 'Loading…'}</p>
    </main>
  );
}
