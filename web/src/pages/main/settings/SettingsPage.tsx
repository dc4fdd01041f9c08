// The settings route: every setting on one scrolling page, with an index of its twelve sections. Each
// control takes effect the moment it changes; there is nothing to save.
import { useEffect } from 'react';
import { useLocation } from 'react-router';
import { cn } from '../../../ui/kit';
import { Page, PageHeader } from '../../../ui/page';
import { AccountPanel } from '../account/AccountPanel';
import { AboutRow } from './AboutRow';
import { AiSection } from './AiSection';
import { AnkiSettingsSection } from './AnkiSettingsSection';
import { Section } from './parts';
import { PhoneSyncPanel } from './PhoneSyncPanel';
import {
  AccountDescription,
  AppearanceSection,
  DataSection,
  EncountersSection,
  LanguagesSection,
  LensSection,
  ReviewSection,
  VoiceSection,
} from './sections';

export const SECTIONS = [
  ['account', 'Account'],
  ['sync', 'Phone sync'],
  ['languages', 'Languages'],
  ['lens', 'Lens'],
  ['encounters', 'Encounters'],
  ['review', 'Review'],
  ['voice', 'Voice'],
  ['ai', 'AI'],
  ['anki', 'Anki'],
  ['appearance', 'Appearance'],
  ['data', 'Data'],
  ['about', 'About'],
] as const;

const FRAGMENT_DELAY_MS = 50;

function scroll_to(id: string) {
  document.getElementById(id)?.scrollIntoView({ behavior: 'smooth', block: 'start' });
}

function Index() {
  return (
    <nav aria-label="Settings sections" className="sticky top-12 hidden w-44 shrink-0 self-start md:block">
      <ul className="flex flex-col gap-0.5">
        {SECTIONS.map(([id, label]) => (
          <li key={id}>
            {/* A button, not a link: the address stays as it is. */}
            <button
              type="button"
              onClick={() => scroll_to(id)}
              className={cn(
                'w-full rounded-[10px] px-3 py-1.5 text-left text-[13.5px] text-fg-muted outline-none transition',
                'hover:bg-surface-3 hover:text-fg focus-visible:ring-2 focus-visible:ring-ring',
              )}
            >
              {label}
            </button>
          </li>
        ))}
      </ul>
    </nav>
  );
}

export default function SettingsPage() {
  const { hash } = useLocation();
  useEffect(() => {
    const id = decodeURIComponent(hash.replace(/^#/, ''));
    if (!id) return;
    const timer = setTimeout(() => scroll_to(id), FRAGMENT_DELAY_MS);
    return () => clearTimeout(timer);
  }, [hash]);
  return (
    <Page>
      <PageHeader title="Settings" subtitle="Tune Talvenix to your games, your level and your keyboard." />
      <div className="flex gap-10">
        <Index />
        <div className="flex min-w-0 flex-1 flex-col gap-10">
          <Section id="account" title="Account" description={<AccountDescription />}>
            <div className="px-5 py-4">
              <AccountPanel />
            </div>
          </Section>
          <Section
            id="sync"
            title="Phone sync"
            description="Take your words along in the Talvenix phone app. Off unless you switch it on."
          >
            <PhoneSyncPanel />
          </Section>
          <LanguagesSection />
          <LensSection />
          <EncountersSection />
          <ReviewSection />
          <VoiceSection />
          <AiSection />
          <AnkiSettingsSection />
          <AppearanceSection />
          <DataSection />
          <Section id="about" title="About">
            <AboutRow />
          </Section>
        </div>
      </div>
    </Page>
  );
}
