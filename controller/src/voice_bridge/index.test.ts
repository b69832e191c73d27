import { deepStrictEqual, strictEqual } from 'node:assert/strict';
import { describe, test } from 'node:test';

import { flush, KOKORO, OMNI, startPage } from '../testing/controller_fixture.ts';
import { defaultWorkspace } from '../workspace/index.ts';

const PARAKEET = 'local:parakeet-v3';

const voiceState = (fields: Record<string, unknown>) => ({ type: 'voice-state', ...fields });

// A stored workspace whose one agent has these fields.
const storedAgent = (fields: Record<string, unknown>) => {
  const workspace = defaultWorkspace();
  return JSON.stringify({ ...workspace, agents: [{ ...workspace.agents[0], ...fields }] });
};

const VOICE_FIELDS = ['transcribeModel', 'speechModel', 'voice', 'dictationEnabled', 'speechEnabled', 'voiceVersion'];

describe('voice settings follow the voice state', () => {
  test('the first voice state hands its legacy settings over; a model not downloaded is cleared', async (t) => {
    const { host, store } = await startPage(t);
    const legacy = {
      transcribeModel: PARAKEET,
      speechModel: KOKORO,
      voice: 'af_heart',
      dictationEnabled: true,
      speechEnabled: true,
    };
    host.emit('notch-event', voiceState({ legacy, downloaded: [PARAKEET] }));
    await flush();
    const agent = store.state().workspace.agents[0]!;
    deepStrictEqual(
      VOICE_FIELDS.map((field) => agent[field]),
      [PARAKEET, '', '', true, false, 1],
    );

    // The same content again: the same workspace record, nothing written.
    const workspace = store.state().workspace;
    const writes = host.log.filter((line) => line.startsWith('storage')).length;
    host.emit('notch-event', voiceState({ legacy, downloaded: [PARAKEET] }));
    await flush();
    strictEqual(store.state().workspace, workspace);
    strictEqual(host.log.filter((line) => line.startsWith('storage')).length, writes);
  });

  test('cases for an agent that already took its settings over', async (t) => {
    const cases: { name: string; agent: Record<string, unknown>; downloaded?: string[]; want: unknown[] }[] = [
      {
        name: 'its speech model is no longer downloaded: speech goes, transcription stays',
        agent: { transcribeModel: PARAKEET, speechModel: KOKORO, voice: 'af_heart', dictationEnabled: true, speechEnabled: true },
        downloaded: [PARAKEET],
        want: [PARAKEET, '', '', true, false, 1],
      },
      {
        name: 'a model of the runtime is kept whatever is downloaded',
        agent: { transcribeModel: OMNI, speechModel: OMNI, voice: 'lena', dictationEnabled: true, speechEnabled: true },
        downloaded: [],
        want: [OMNI, OMNI, 'lena', true, true, 1],
      },
      {
        name: 'a voice state without a downloaded list counts as an empty one',
        agent: { transcribeModel: PARAKEET, speechModel: OMNI, voice: 'lena', dictationEnabled: true, speechEnabled: true },
        want: ['', OMNI, 'lena', false, false, 1],
      },
    ];
    for (const c of cases) {
      const { host, store } = await startPage(t, { stored: storedAgent({ ...c.agent, voiceVersion: 1 }) });
      host.emit('notch-event', voiceState(c.downloaded ? { downloaded: c.downloaded } : {}));
      await flush();
      const agent = store.state().workspace.agents[0]!;
      deepStrictEqual(VOICE_FIELDS.map((field) => agent[field]), c.want, c.name);
    }
  });

  test('a voice state without legacy takes nothing over but still marks the agent', async (t) => {
    const { host, store } = await startPage(t, { stored: storedAgent({ speechModel: OMNI, voice: 'lena' }) });
    host.emit('notch-event', voiceState({ downloaded: [] }));
    await flush();
    const agent = store.state().workspace.agents[0]!;
    deepStrictEqual([agent['speechModel'], agent['voice'], agent['voiceVersion']], [OMNI, 'lena', 1]);
  });

  test('at start the widget gets exactly one status request, before any menu action is answered', async (t) => {
    const { host } = await startPage(t);
    host.emit('notch-event', { type: 'menu-action', id: 'M1', operation: 'stop-preview', value: null });
    await flush();
    const voiceAndMenu = host.log.filter((line) => line.startsWith('notch_message voice') || line.includes('menu-result'));
    deepStrictEqual(voiceAndMenu, [
      'notch_message voice:status',
      'notch_message voice:stop-preview',
      'notch_message menu-result',
    ]);
  });
});
