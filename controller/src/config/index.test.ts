import { deepStrictEqual, strictEqual } from 'node:assert/strict';
import { describe, test } from 'node:test';

import { usableModels, type RuntimeListing } from '../runtime/index.ts';
import { agentModelsOf, buildConfig, type ConfigInputs } from './index.ts';

const OMNI = 'LiquidAI/LFM3-Omni-2B-GGUF';
const listing: RuntimeListing = {
  supported: true,
  models: [
    {
      id: OMNI,
      name: 'LFM3 Omni',
      installed: true,
      compatible: true,
      capabilities: ['chat', 'speech', 'transcribe'],
      contextSize: 8192,
      contextSizes: [4096, 8192],
      loaded: false,
      downloadBytes: 1_610_612_736,
    },
    { id: 'other/unlisted-recommendation', installed: false, compatible: true, downloadBytes: 250_000_000 },
    { id: 'other/not-recommended', installed: false, compatible: true, recommended: false },
    { id: 'other/incompatible', installed: false, compatible: false },
  ],
};

function inputs(change: Partial<ConfigInputs> = {}): ConfigInputs {
  const runtime = change.runtime === undefined ? listing : change.runtime;
  return {
    voiceState: null,
    updateInfo: null,
    pending: null,
    modelOperation: null,
    modelProgress: null,
    runtimeError: '',
    runtime,
    installedModels: usableModels(runtime).map((m) => m.id),
    runtimeState: 'online',
    access: { dictationEnabled: true, speechEnabled: false, screenEnabled: true, services: { gmail: true, calendar: false } },
    agent: { id: 'everyday', name: 'Mirel', model: '', memory: 'private' },
    agentModels: agentModelsOf(usableModels(runtime)),
    ...change,
  };
}

const agentOf = (config: Record<string, unknown>) => (config['agents'] as Record<string, unknown>[])[0]!;

describe('config message', () => {
  test('an agent without a stored model uses the first installed one', () => {
    const config = buildConfig(inputs());
    deepStrictEqual(agentOf(config), {
      id: 'everyday',
      name: 'Mirel',
      source: 'LFM3 Omni',
      model: OMNI,
      contextLimit: 8192,
      available: true,
      computerModel: '',
      speechModel: '',
      transcribeModel: '',
      voice: '',
      speechLanguage: 'auto',
      dictationEnabled: true,
      speechEnabled: false,
    });
    deepStrictEqual([config['defaultAgent'], config['onboardingComplete']], ['everyday', true]);
    strictEqual('memory' in (config['menuAgents'] as object[])[0]!, false);
  });

  test('before any listing, and while a refresh runs, no agent is available', () => {
    const none = agentOf(buildConfig(inputs({ runtime: null })));
    deepStrictEqual([none['available'], none['contextLimit'], none['source'], none['model']], [false, 0, 'Download Intelligence to get started', '']);
    strictEqual(agentOf(buildConfig(inputs({ runtimeState: 'loading' })))['available'], false);
  });

  test('models the agent names are kept only when installed with the capability', () => {
    const agent = { id: 'a', model: OMNI, speechModel: 'local:kokoro', transcribeModel: OMNI, computerModel: OMNI, voice: 'af', speechLanguage: 'ro' };
    const sent = agentOf(buildConfig(inputs({ agent })));
    deepStrictEqual(
      [sent['speechModel'], sent['transcribeModel'], sent['computerModel'], sent['voice'], sent['speechLanguage']],
      ['', OMNI, '', 'af', 'ro'],
    );
  });

  test('recommended and installed model lists', () => {
    const config = buildConfig(inputs());
    deepStrictEqual(config['menuRecommendedModels'], [
      {
        id: 'other/unlisted-recommendation',
        name: undefined,
        capabilities: ['chat'],
        canDownload: undefined,
        bestMatch: undefined,
        recommendationReason: undefined,
        size: '0.3 GB',
        url: 'https://huggingface.co/other/unlisted-recommendation',
      },
    ]);
    deepStrictEqual(config['menuModels'], [
      {
        id: OMNI,
        name: 'LFM3 Omni',
        capabilities: ['chat', 'speech', 'transcribe'],
        voices: [],
        contextSize: 8192,
        contextSizes: [4096, 8192],
        loaded: false,
        size: '1.6 GB',
        url: `https://huggingface.co/${OMNI}`,
      },
    ]);
  });

  test('sizes under a tenth of a gigabyte show in megabytes, and under a tenth of a megabyte in kilobytes', () => {
    const cases: [number, string][] = [
      [1_610_612_736, '1.6 GB'],
      [100_000_000, '0.1 GB'],
      [99_999_999, '100.0 MB'],
      [52_400_000, '52.4 MB'],
      [486_000, '0.5 MB'],
      [100_000, '0.1 MB'],
      [99_999, '100.0 KB'],
      [512, '0.5 KB'],
      [0, '0.0 KB'],
    ];
    for (const [downloadBytes, size] of cases) {
      const runtime: RuntimeListing = {
        supported: true,
        models: [{ ...listing.models[0]!, downloadBytes }, { ...listing.models[1]!, downloadBytes }],
      };
      const config = buildConfig(inputs({ runtime }));
      const shown = (list: unknown) => (list as { size: string }[])[0]!.size;
      deepStrictEqual([shown(config['menuModels']), shown(config['menuRecommendedModels'])], [size, size], `${downloadBytes} bytes`);
    }
  });

  test('the voice state stands in for a model operation of the page', () => {
    const voiceState = { downloadModel: 'local:kokoro', downloadFraction: 0.25, error: 'Voice failed.', loading: false };
    const config = buildConfig(inputs({ voiceState }));
    deepStrictEqual(
      [config['menuModelOperation'], config['menuModelProgress'], config['menuModelError'], config['menuRuntimeBusy']],
      ['local:kokoro', { model: 'local:kokoro', completed: 0.25, total: 1 }, 'Voice failed.', true],
    );
    const unknownFraction = buildConfig(inputs({ voiceState: { downloadModel: 'x', downloadFraction: null } }));
    deepStrictEqual(unknownFraction['menuModelProgress'], { model: 'x', completed: 0, total: 0 });
    const page = buildConfig(inputs({ voiceState, modelOperation: OMNI, modelProgress: { p: 1 }, runtimeError: 'Busy.' }));
    deepStrictEqual([page['menuModelOperation'], page['menuModelProgress'], page['menuModelError']], [OMNI, { p: 1 }, 'Busy.']);
    const idle = buildConfig(inputs());
    deepStrictEqual([idle['menuModelOperation'], idle['menuModelProgress'], idle['menuModelError'], idle['menuRuntimeBusy']], [null, null, '', false]);
  });

  test('a voice state with no download running leaves the runtime free', () => {
    const idleReports: [string, Record<string, unknown>][] = [
      ['absent', {}],
      ['null', { downloadModel: null }],
      ['empty, as the widget reports it', { downloadModel: '', downloadFraction: null, downloadPhase: '' }],
    ];
    for (const [name, report] of idleReports) {
      const config = buildConfig(inputs({ voiceState: { type: 'voice-state', loading: false, active: false, ...report } }));
      deepStrictEqual(
        [config['menuModelOperation'], config['menuModelProgress'], config['menuRuntimeBusy']],
        [null, null, false],
        name,
      );
    }
  });
});
