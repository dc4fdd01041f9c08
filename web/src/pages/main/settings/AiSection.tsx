// The AI section: whose AI answers (the account or the user's own keys), the provider keys, the models
// per tier and what the AI was used for lately.
import { Activity } from 'lucide-react';
import { useEffect, useState } from 'react';
import { error_message } from '../../../bridge/errors';
import { NativeApi } from '../../../bridge/native_api';
import type { ProviderKeyStatus } from '../../../bridge/native_types';
import { in_shell } from '../../../bridge/shell';
import { ai_usage_summary } from '../../../engine/moments';
import { AccountStore } from '../../../stores/account';
import { SettingsMirror, useSettings } from '../../../stores/settings';
import { Button, Input, Switch, toast } from '../../../ui/kit';
import {
  MODEL_CHOICES,
  MODEL_ROWS,
  PROVIDERS,
  can_test_key,
  key_state,
  models_with,
  provider_name,
  usage_line,
  type UsageRow,
} from './choices';
import { Row, Section, Select } from './parts';

function KeyRow({ provider, onList }: { provider: ProviderKeyStatus; onList: (list: ProviderKeyStatus[]) => void }) {
  const [key, set_key] = useState('');
  const [testing, set_testing] = useState(false);
  const name = provider_name(provider.id);
  const save = async () => {
    const trimmed = key.trim();
    if (!trimmed) return;
    try {
      onList(await NativeApi.aiSetKey(provider.id, trimmed));
      set_key('');
      toast.success(`${name} key saved`);
    } catch (e) {
      console.error('could not save the key', error_message(e));
    }
  };
  const test = async () => {
    set_testing(true);
    try {
      const ms = await NativeApi.aiPing(provider.id);
      toast.success(`${name} is reachable`, { description: `${ms} ms` });
    } catch (e) {
      toast.error(`${name} failed`, { description: error_message(e) });
    } finally {
      set_testing(false);
    }
  };
  return (
    <Row
      label={
        <span>
          {name} <span className="text-xs font-normal text-fg-muted">· {key_state(provider)}</span>
        </span>
      }
      hint={PROVIDERS[provider.id]?.hint}
    >
      <form
        className="flex items-center gap-2"
        onSubmit={(e) => {
          e.preventDefault();
          void save();
        }}
      >
        <Input
          type="password"
          aria-label={`${name} API key`}
          autoComplete="off"
          value={key}
          onChange={(e) => set_key(e.target.value)}
          placeholder={provider.configured ? 'Replace key…' : 'Paste API key'}
          className="w-48"
        />
        <Button type="submit" size="sm" disabled={!key.trim()}>
          Save
        </Button>
        {can_test_key(provider) && (
          <Button
            size="icon-sm"
            variant="ghost"
            title="Test connection"
            aria-label="Test connection"
            loading={testing}
            icon={<Activity className="size-4" />}
            onClick={() => void test()}
          />
        )}
      </form>
    </Row>
  );
}

function Usage() {
  const [rows, set_rows] = useState<UsageRow[]>([]);
  useEffect(() => {
    if (!in_shell()) return;
    let live = true;
    ai_usage_summary(30).then(
      (r) => live && set_rows(r),
      () => {},
    );
    return () => {
      live = false;
    };
  }, []);
  if (!rows.length) return null;
  return (
    <div className="px-5 py-4">
      <div className="mb-2 text-sm font-medium">Usage · last 30 days</div>
      <ul className="flex flex-col gap-1 text-[13px]">
        {rows.map((row) => {
          const line = usage_line(row);
          return (
            <li key={`${row.model}|${row.provider}`} className="flex gap-4 text-fg-muted">
              <span className="min-w-0 flex-1 truncate font-medium text-fg">{line.model}</span>
              <span>{line.calls}</span>
              <span>{line.tokens}</span>
              <span>{line.ms}</span>
            </li>
          );
        })}
      </ul>
    </div>
  );
}

export function AiSection() {
  const ai = useSettings((m) => m.s.ai);
  const sync_on = useSettings((m) => m.s.sync.enabled);
  const signed_in = AccountStore((s) => !!s.status?.signedIn);
  const [keys, set_keys] = useState<ProviderKeyStatus[]>([]);
  useEffect(() => {
    if (!in_shell()) return;
    let live = true;
    NativeApi.aiStatus().then(
      (list) => live && set_keys(list),
      () => {},
    );
    return () => {
      live = false;
    };
  }, []);
  const update = SettingsMirror.getState().update;
  const own_keys = ai.source === 'keys' || !signed_in;
  return (
    <Section
      id="ai"
      title="AI"
      description={`Only what you look up or ask about is sent to the AI.${sync_on ? '' : ' Your library stays on this computer.'}`}
    >
      {signed_in && (
        <Row
          label="Use my own API keys"
          hint="Developer option: call TensorX / Cortecs directly with your keys instead of the AI that comes with your Talvenix account."
        >
          <Switch
            checked={ai.source === 'keys'}
            label="Use my own API keys"
            onChange={(on) => void update({ ai: { source: on ? 'keys' : 'account' } })}
          />
        </Row>
      )}
      {own_keys && (
        <>
          {keys.map((p) => (
            <KeyRow key={p.id} provider={p} onList={set_keys} />
          ))}
          {MODEL_ROWS.map((row) => (
            <Row key={row.tier} label={row.label} hint={row.hint}>
              <Select
                label={row.label}
                value={ai.models[row.tier] ?? ''}
                options={MODEL_CHOICES[row.tier]}
                onChange={(value) => void update({ ai: { models: models_with(ai.models, row.tier, value) } })}
              />
            </Row>
          ))}
        </>
      )}
      <Usage />
    </Section>
  );
}
