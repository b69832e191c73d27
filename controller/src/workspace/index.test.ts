import { deepStrictEqual, ok, strictEqual } from 'node:assert/strict';
import { describe, test } from 'node:test';

import {
  defaultWorkspace,
  loadWorkspace,
  skillsWithBuiltIns,
  WORKSPACE_KEY,
  writeWorkspace,
  type Workspace,
} from './index.ts';

const DEFAULT_INSTRUCTIONS = 'You are Mirel a thoughtful personal assistant. Be clear, useful and concise.';

function storageWith(text: string | null, options: { unreadable?: boolean } = {}) {
  const items = new Map<string, string>();
  if (text !== null) items.set(WORKSPACE_KEY, text);
  return {
    items,
    getItem(key: string) {
      if (options.unreadable) throw new Error('SecurityError');
      return items.get(key) ?? null;
    },
    setItem(key: string, value: string) {
      items.set(key, value);
    },
  };
}

const access = { dictationEnabled: true, speechEnabled: false, screenEnabled: false, services: { gmail: true, calendar: true } };

// A stored record as the controller writes it, with one agent.
function stored(agent: Record<string, unknown>, extra: Record<string, unknown> = {}) {
  return {
    access,
    sharedSkills: [],
    agents: [{ id: 'a', name: 'Mirel', transcribeModel: 'local:parakeet-v3', speechModel: 'local:kokoro', ...agent }],
    chats: [],
    projects: [],
    selected: 'a',
    activeChat: null,
    ...extra,
  };
}

const loadJson = (value: unknown) => loadWorkspace(storageWith(JSON.stringify(value)));
const agentOf = (workspace: Workspace) => workspace.agents[0]!;

describe('loading the workspace', () => {
  const DEFAULT = defaultWorkspace();
  const cases: { name: string; stored: string | null; unreadable?: boolean; expect: (w: Workspace) => void }[] = [
    { name: 'nothing stored', stored: null, expect: (w) => deepStrictEqual(w, DEFAULT) },
    { name: 'storage unreadable', stored: '{}', unreadable: true, expect: (w) => deepStrictEqual(w, DEFAULT) },
    { name: 'not JSON', stored: '{agents', expect: (w) => deepStrictEqual(w, DEFAULT) },
    { name: 'JSON null', stored: 'null', expect: (w) => deepStrictEqual(w, DEFAULT) },
    { name: 'a list', stored: '[]', expect: (w) => deepStrictEqual(w, DEFAULT) },
    {
      name: 'no projects list',
      stored: JSON.stringify({ ...stored({}), projects: undefined }),
      expect: (w) => deepStrictEqual(w, DEFAULT),
    },
    { name: 'chats not a list', stored: JSON.stringify(stored({}, { chats: {} })), expect: (w) => deepStrictEqual(w, DEFAULT) },
    { name: 'empty agents list', stored: JSON.stringify(stored({}, { agents: [] })), expect: (w) => deepStrictEqual(w, DEFAULT) },
    {
      name: 'selected names no agent',
      stored: JSON.stringify(stored({}, { selected: 'gone' })),
      expect: (w) => deepStrictEqual(w, DEFAULT),
    },
    {
      name: 'a null agent beside the selected one',
      stored: JSON.stringify(stored({}, { agents: [{ id: 'a' }, null] })),
      expect: (w) => deepStrictEqual(w, DEFAULT),
    },
    {
      name: 'a null installed skill',
      stored: JSON.stringify(stored({ installedSkills: [null] }, { sharedSkills: undefined })),
      expect: (w) => deepStrictEqual(w, DEFAULT),
    },
    {
      name: 'old chat model becomes the omni model',
      stored: JSON.stringify(stored({ model: 'mlx-community/Qwen3-4B-4bit' })),
      expect: (w) => strictEqual(agentOf(w)['model'], 'LiquidAI/LFM3-Omni-2B-GGUF'),
    },
    {
      name: 'remote speech model is dropped with its voice',
      stored: JSON.stringify(stored({ speechModel: 'remote:tts', voice: 'nova', speechEnabled: true })),
      expect: (w) => {
        const agent = agentOf(w);
        deepStrictEqual([agent['speechModel'], agent['voice'], agent['speechEnabled']], ['', '', false]);
      },
    },
    {
      name: 'every remote model id is cleared',
      stored: JSON.stringify(
        stored({ model: 'remote:a', computerModel: 'remote:b', imageModel: 'remote:c', videoModel: 'remote:d' }),
      ),
      expect: (w) => {
        const agent = agentOf(w);
        deepStrictEqual(
          [agent['model'], agent['computerModel'], agent['imageModel'], agent['videoModel'], agent['voice']],
          ['', '', '', '', undefined],
        );
      },
    },
    {
      name: 'no transcription model turns dictation and speech off',
      stored: JSON.stringify(stored({ transcribeModel: '', dictationEnabled: true, speechEnabled: true, voice: 'af' })),
      expect: (w) => {
        const agent = agentOf(w);
        deepStrictEqual([agent['dictationEnabled'], agent['speechEnabled'], agent['voice']], [false, false, 'af']);
      },
    },
    {
      name: 'services are turned on, the other switches load as stored',
      stored: JSON.stringify(stored({}, { access: { ...access, services: { gmail: false, calendar: false } } })),
      expect: (w) => deepStrictEqual(w.access, access),
    },
    {
      name: 'without an access record the switches come from the agents',
      stored: JSON.stringify(
        stored({}, { access: null, agents: [{ id: 'a', dictationEnabled: true, transcribeModel: 'x', toolPacks: [] }] }),
      ),
      expect: (w) =>
        deepStrictEqual(w.access, {
          dictationEnabled: true,
          speechEnabled: false,
          screenEnabled: true,
          services: { gmail: true, calendar: true },
        }),
    },
    {
      name: 'memory, chats and the active chat are gone',
      stored: JSON.stringify(stored({ memory: 'secret' }, { chats: [{ id: 'c', agentId: 'a' }], activeChat: 'c' })),
      expect: (w) => {
        strictEqual('memory' in agentOf(w), false);
        deepStrictEqual([w.chats, w.activeChat], [[], null]);
      },
    },
    {
      name: 'unknown fields survive',
      stored: JSON.stringify(stored({ mood: 'calm' }, { theme: { dark: true }, onboardingComplete: true })),
      expect: (w) => {
        strictEqual(agentOf(w)['mood'], 'calm');
        deepStrictEqual([w['theme'], w.onboardingComplete], [{ dark: true }, true]);
      },
    },
    {
      name: 'twin installed skills become one enabled shared skill',
      stored: JSON.stringify(
        stored(
          {},
          {
            sharedSkills: undefined,
            agents: [
              { id: 'a', installedSkills: [{ id: 's1', name: 'Mail', instructions: 'Be brief.', enabled: false }] },
              { id: 'b', installedSkills: [{ id: 's2', name: 'Mail', instructions: 'Be brief.', enabled: true }] },
            ],
          },
        ),
      ),
      expect: (w) => {
        deepStrictEqual(w.sharedSkills, [{ id: 's1', name: 'Mail', instructions: 'Be brief.', enabled: true }]);
        deepStrictEqual(
          w.agents.map((agent) => [agent['skills'], agent['installedSkills']]),
          [
            ['', []],
            ['', []],
          ],
        );
      },
    },
    {
      name: 'different skills with one id become x and x-copy, then x-copy-copy',
      stored: JSON.stringify(
        stored(
          {},
          {
            sharedSkills: null,
            agents: [
              {
                id: 'a',
                name: 'Mirel',
                installedSkills: [
                  { id: 'x', name: 'One', instructions: '1' },
                  { id: 'x', name: 'Two', instructions: '2' },
                  { id: 'x', name: 'Three', instructions: '3' },
                ],
                skills: 'Answer in French.',
              },
              { id: 'b', name: 'Other', skills: ' \n\t ' },
            ],
          },
        ),
      ),
      expect: (w) =>
        deepStrictEqual(
          w.sharedSkills.map((s) => [s.id, s.name, s.enabled]),
          [
            ['x', 'One', undefined],
            ['x-copy', 'Two', undefined],
            ['x-copy-copy', 'Three', undefined],
            ['legacy-a', 'Mirel instructions', true],
          ],
        ),
    },
    {
      name: 'a shared skill list is kept as it is',
      stored: JSON.stringify(
        stored({ skills: 'old text' }, { sharedSkills: [{ id: 'k', name: 'Kept', instructions: 'k' }] }),
      ),
      expect: (w) => {
        deepStrictEqual(w.sharedSkills, [{ id: 'k', name: 'Kept', instructions: 'k' }]);
        strictEqual(agentOf(w)['skills'], 'old text');
      },
    },
  ];
  for (const c of cases) {
    test(c.name, () => c.expect(loadWorkspace(storageWith(c.stored, { unreadable: c.unreadable }))));
  }
});

describe('the default workspace', () => {
  test('has one agent with the default instructions', () => {
    deepStrictEqual(defaultWorkspace(), {
      access: { dictationEnabled: false, speechEnabled: false, screenEnabled: true, services: { gmail: true, calendar: true } },
      sharedSkills: [],
      agents: [
        { id: 'everyday', name: 'Mirel', color: 'lime', instructions: DEFAULT_INSTRUCTIONS, description: '', model: '', skills: '' },
      ],
      chats: [],
      projects: [],
      selected: 'everyday',
      activeChat: null,
    });
  });
});

describe('writing the workspace', () => {
  test('the stored text has no memory, chats or active chat and loads back the same', () => {
    const storage = storageWith(null);
    const workspace = loadJson(stored({ mood: 'calm' }, { extra: [1] }));
    const withSession = { ...workspace, chats: [{ id: 'c' }], activeChat: 'c', agents: [{ ...agentOf(workspace), memory: 'm' }] };
    ok(writeWorkspace(storage, withSession));
    const text = storage.items.get(WORKSPACE_KEY)!;
    ok(!text.includes('memory') && !text.includes('"c"'), text);
    deepStrictEqual(loadWorkspace(storage), workspace);
  });

  test('a refused write reports false and keeps what was stored', () => {
    const storage = {
      getItem: () => 'kept',
      setItem: () => {
        throw new Error('QuotaExceededError');
      },
    };
    strictEqual(writeWorkspace(storage, defaultWorkspace()), false);
  });
});

describe('skills with the built-in ones', () => {
  test('the morning briefing comes first and user skills named builtin. are dropped', () => {
    const skills = skillsWithBuiltIns([
      { id: 'builtin.fake', name: 'Fake', instructions: 'x' },
      { id: 'mine', name: 'Mine', instructions: 'y' },
    ]);
    deepStrictEqual(
      skills.map((s) => s.id),
      ['builtin.morning-briefing', 'mine'],
    );
    const briefing = skills[0]!;
    deepStrictEqual(
      [briefing.name, briefing.author, briefing.version, briefing.description, 'enabled' in briefing],
      ['Morning briefing', 'Mirel', '1.0.0', 'Summarize today’s schedule and relevant unread email.', false],
    );
    const lines = briefing.instructions.split('\n');
    deepStrictEqual([lines.length, lines[0], lines[4], lines[9]], [
      10,
      '# Morning briefing',
      '1. Check today’s events using available calendar tools.',
      'Do not send or change anything unless requested. Changes require Mirel’s confirmation.',
    ]);
  });
});
