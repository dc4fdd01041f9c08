// The Anki section: where AnkiConnect listens, a connection test, and the parent deck that words sent
// to Anki go under. Both fields are saved as typed; the address is used exactly as written.
import { useState } from 'react';
import { test_anki_connection } from '../../../anki/export';
import { useSettings } from '../../../stores/settings';
import { save_setting } from '../save_setting';
import { Button, Input } from '../../../ui/kit';
import { Row, Section } from './parts';

export function AnkiSettingsSection() {
  const anki = useSettings((m) => m.s.anki);
  const [testing, set_testing] = useState(false);
  const test = async () => {
    set_testing(true);
    await test_anki_connection();
    set_testing(false);
  };
  return (
    <Section id="anki" title="Anki" description="Send your words to Anki Desktop through the AnkiConnect add-on.">
      <Row label="AnkiConnect address">
        <Input
          aria-label="AnkiConnect address"
          spellCheck={false}
          value={anki.url}
          onChange={(e) => void save_setting({ anki: { url: e.target.value } })}
          className="w-64"
        />
        <Button size="sm" loading={testing} onClick={() => void test()}>
          Test
        </Button>
      </Row>
      <Row label="Target deck" hint="Created automatically if missing">
        <Input
          aria-label="Target deck"
          value={anki.deck}
          onChange={(e) => void save_setting({ anki: { deck: e.target.value } })}
          className="w-64"
        />
      </Row>
    </Section>
  );
}
