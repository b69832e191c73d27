import { deepStrictEqual, strictEqual } from 'node:assert/strict';
import { describe, test, type TestContext } from 'node:test';

import { deferred } from '../testing/deferred.ts';
import { FakeHost, settle } from '../testing/fake_host.ts';
import { WORKSPACE_KEY } from '../workspace/index.ts';
import { MODEL_BUSY_RETRY_MS, startController, type Handlers } from './index.ts';

const OMNI = 'LiquidAI/LFM3-Omni-2B-GGUF';
const LISTING = {
  supported: true,
  models: [
    { id: OMNI, name: 'LFM3 Omni', installed: true, compatible: true, capabilities: ['chat', 'speech'], contextSize: 8192 },
  ],
};
const HOUR = 3_600_000;
// Where a page keeps its listing for the next page of the program's run.
const CARRIED_LISTING_KEY = 'mirel.runtime.v1';

// These tests watch the controller's own wiring; what a handler does is
// tested with the handlers.
const ignore = () => {};
const ignoreAll: Handlers = {
  voiceSettings: ignore,
  menuAction: ignore,
  contextUsage: ignore,
  prompt: ignore,
  closeTab: ignore,
};

// Compiled, never run: a controller started without all of its handlers
// would drop those messages silently, so the type checker refuses it.
export function handlersAreRequired(host: FakeHost) {
  // @ts-expect-error the handlers argument is required
  startController(host);
  const { prompt: _prompt, ...withoutPrompt } = ignoreAll;
  // @ts-expect-error every handler is required
  startController(host, withoutPrompt);
}

function start(t: TestContext, options: { inShell?: boolean; handlers?: Partial<Handlers>; listing?: unknown } = {}) {
  t.mock.timers.enable({ apis: ['setTimeout', 'setInterval'] });
  const host = new FakeHost(options.inShell ?? true);
  host.answers.set('runtime_status', () =>
    typeof options.listing === 'function' ? (options.listing as () => unknown)() : (options.listing ?? LISTING),
  );
  const controller = startController(host, { ...ignoreAll, ...options.handlers });
  t.after(() => controller.stop());
  return { host, controller, store: controller.store };
}

const START = [
  'listen notch-event',
  'update_activity {"busy":false}',
  'listen notch-event',
  'listen context-usage',
  'listen notch-event',
  'notch_message config',
  `storage ${WORKSPACE_KEY}`,
  'runtime_status',
  'listen model-progress',
];

describe('start inside the shell', () => {
  test('commands, listen calls and sends come in their fixed order', async (t) => {
    const runtime = deferred<unknown>();
    const { host, store } = start(t, { listing: runtime.promise });
    deepStrictEqual(host.log, START);

    host.completeListens();
    await settle();
    deepStrictEqual(host.log.slice(START.length), ['notch_message voice:status', 'notch_message config']);
    deepStrictEqual(host.sent('voice'), [{ type: 'voice', action: 'status' }]);

    runtime.resolve(LISTING);
    await settle();
    // The listing is kept for a page loaded again in this run.
    deepStrictEqual(host.log.slice(START.length + 2), ['notch_message config', `session ${CARRIED_LISTING_KEY}`]);
    deepStrictEqual(store.view().installedModels, [OMNI]);
    strictEqual(store.view().runtimeState, 'online');
  });

  test('the first config is built before the listing is known', async (t) => {
    const { host } = start(t);
    await settle();
    const [first, ...later] = host.sent('config');
    const agent = (first!['agents'] as Record<string, unknown>[])[0]!;
    deepStrictEqual(
      [agent['available'], agent['contextLimit'], agent['source'], agent['model'], first!['onboardingComplete'], first!['menuModels']],
      [false, 0, 'Download Intelligence to get started', '', false, []],
    );
    const last = later.at(-1)!;
    const ready = (last['agents'] as Record<string, unknown>[])[0]!;
    deepStrictEqual(
      [ready['available'], ready['contextLimit'], ready['source'], ready['model'], last['onboardingComplete']],
      [true, 8192, 'LFM3 Omni', OMNI, true],
    );
  });

  test('a page loaded again starts from the listing of its run and asks anew', async (t) => {
    // The page before kept its listing; this one's refresh waits behind a
    // turn the page before left running. Meanwhile the widget is not told
    // that the models went, or it would close.
    const runtime = deferred<unknown>();
    const host = new FakeHost();
    host.sessionStored.set(CARRIED_LISTING_KEY, JSON.stringify(LISTING));
    t.mock.timers.enable({ apis: ['setTimeout', 'setInterval'] });
    host.answers.set('runtime_status', () => runtime.promise);
    const controller = startController(host, ignoreAll);
    t.after(() => controller.stop());
    host.completeListens();
    await settle();
    for (const config of host.sent('config')) {
      deepStrictEqual((config['menuModels'] as { id: string }[]).map((m) => m.id), [OMNI]);
      strictEqual(config['onboardingComplete'], true);
    }
    strictEqual(controller.store.view().runtimeState, 'loading');
    strictEqual(host.invoked('runtime_status').length, 1);

    // What the refresh finds replaces it, for the next page too.
    const removed = { supported: true, models: [{ ...LISTING.models[0]!, installed: false }] };
    runtime.resolve(removed);
    await settle();
    deepStrictEqual(host.sent('config').at(-1)!['menuModels'], []);
    deepStrictEqual(JSON.parse(host.sessionStored.get(CARRIED_LISTING_KEY)!), removed);
  });

  test('a carried listing that is no listing counts as none', async (t) => {
    for (const kept of ['{', 'null', '{"models":3}', '[]']) {
      const host = new FakeHost();
      host.sessionStored.set(CARRIED_LISTING_KEY, kept);
      host.answers.set('runtime_status', () => new Promise(() => {}));
      const controller = startController(host, ignoreAll);
      t.after(() => controller.stop());
      await settle();
      deepStrictEqual(host.sent('config')[0]!['menuModels'], [], kept);
      strictEqual(host.sessionStored.get(CARRIED_LISTING_KEY), kept, kept);
    }
  });

  test('a listing refused while a chat turn holds the model is asked again until the models show', async (t) => {
    // As after a reload in the middle of a turn: the first listing meets the
    // model client's one-at-a-time lock.
    let busyAnswers = 2;
    const { host, store } = start(t, {
      listing: () => {
        if (busyAnswers-- > 0) throw new Error('The local model is busy. Wait for the current task or cancel it.');
        return LISTING;
      },
    });
    await settle();
    strictEqual(store.view().runtimeState, 'loading');
    strictEqual(host.invoked('runtime_status').length, 1);
    t.mock.timers.tick(MODEL_BUSY_RETRY_MS);
    await settle();
    strictEqual(host.invoked('runtime_status').length, 2);
    t.mock.timers.tick(MODEL_BUSY_RETRY_MS);
    await settle();
    strictEqual(host.invoked('runtime_status').length, 3);
    strictEqual(store.view().runtimeState, 'online');
    deepStrictEqual(store.view().installedModels, [OMNI]);
    const agent = (host.sent('config').at(-1)!['agents'] as Record<string, unknown>[])[0]!;
    deepStrictEqual([agent['available'], agent['model']], [true, OMNI]);
  });

  test('a listing whose machine is unsupported leaves the models listed but none available', async (t) => {
    const { host, store } = start(t, { listing: { ...LISTING, supported: false } });
    await settle();
    strictEqual(store.view().runtimeState, 'offline');
    const config = host.sent('config').at(-1)!;
    deepStrictEqual((config['menuModels'] as { id: string }[]).map((m) => m.id), [OMNI]);
    strictEqual((config['agents'] as { available: boolean }[])[0]!.available, false);
  });

  test('the stored workspace is written at start, default when nothing was stored', async (t) => {
    const { host } = start(t);
    const stored = JSON.parse(host.stored.get(WORKSPACE_KEY)!);
    deepStrictEqual(stored.agents.map((a: { id: string }) => a.id), ['everyday']);
    strictEqual(stored.agents[0].instructions, 'You are Mirel a thoughtful personal assistant. Be clear, useful and concise.');
  });
});

describe('start outside the shell', () => {
  test('nothing is subscribed or sent; the refresh records why no model runs', async (t) => {
    const { host, store } = start(t, { inShell: false });
    await settle();
    t.mock.timers.tick(5 * HOUR);
    await settle();
    deepStrictEqual(host.log, [`storage ${WORKSPACE_KEY}`]);
    strictEqual(store.view().runtimeError, 'Open the Mirel desktop app to download and run models.');
    deepStrictEqual([store.view().runtimeState, store.view().installedModels], ['offline', []]);
    // Changes still save the workspace but send nothing.
    store.set({ pending: 'c1', workspace: { ...store.state().workspace } });
    deepStrictEqual(host.log, [`storage ${WORKSPACE_KEY}`, `storage ${WORKSPACE_KEY}`]);
  });
});

describe('timed update check', () => {
  test('five quiet hours make three checks: at 30 seconds, 2 hours and 4 hours', async (t) => {
    const { host } = start(t);
    const checksAt: number[] = [];
    let now = 0;
    const advance = async (ms: number) => {
      for (let step = 0; step < ms; step += 1000) {
        t.mock.timers.tick(1000);
        now += 1000;
        while (checksAt.length < host.invoked('update_check').length) checksAt.push(now);
      }
      await settle();
    };
    await advance(5 * HOUR);
    deepStrictEqual(checksAt, [30_000, 2 * HOUR, 4 * HOUR]);
  });

  test('the result replaces the update info; a failure is dropped and the next tick tries again', async (t) => {
    const { host, store } = start(t);
    const update = { currentVersion: '0.2.0', version: '0.3.0', notes: 'Faster.', ready: false };
    host.answers.set('update_check', () => update);
    t.mock.timers.tick(30_000);
    await settle();
    strictEqual(store.view().updateInfo, update);
    deepStrictEqual(host.sent('config').at(-1)!['menuUpdate'], update);
    host.answers.set('update_check', () => {
      throw new Error('offline');
    });
    t.mock.timers.tick(2 * HOUR - 30_000);
    await settle();
    strictEqual(store.view().updateInfo, update);
    strictEqual(host.log.some((line) => line.startsWith('console')), false);
    host.answers.set('update_check', () => ({ ...update, ready: true }));
    t.mock.timers.tick(2 * HOUR);
    await settle();
    strictEqual((store.view().updateInfo as { ready: boolean }).ready, true);
  });

  test('a check that falls while an update installs makes no call', async (t) => {
    const { host, store } = start(t);
    store.set({ updating: true });
    t.mock.timers.tick(30_000);
    await settle();
    deepStrictEqual(host.invoked('update_check'), []);
    store.set({ updating: false });
    t.mock.timers.tick(2 * HOUR - 30_000);
    strictEqual(host.invoked('update_check').length, 1);
  });
});

describe('reactions after start', () => {
  test('the page-busy report follows the pending prompt and the model operation', async (t) => {
    const { host, store } = start(t);
    host.answers.set('update_activity', (args) => {
      if (args['busy'] === true && store.state().modelOperation) throw new Error('Activity is unavailable');
      return null;
    });
    store.set({ pending: 'tab-1' });
    store.set({ pending: 'tab-1' });
    store.set({ modelOperation: OMNI });
    store.set({ pending: null, modelOperation: null });
    await settle();
    deepStrictEqual(host.invoked('update_activity'), [{ busy: false }, { busy: true }, { busy: true }, { busy: false }]);
    deepStrictEqual(host.log.filter((line) => line.startsWith('console')), ['console.error update_activity: Activity is unavailable']);
  });

  test('every new voice state sends a config, even with equal content; storage error and updating send none', async (t) => {
    const { host, store } = start(t);
    host.completeListens();
    await settle();
    const before = host.sent('config').length;
    const voice = { type: 'voice-state', active: false, downloaded: [] };
    host.emit('notch-event', voice);
    host.emit('notch-event', { ...voice });
    store.set({ storageError: 'x', updating: true });
    await settle();
    strictEqual(host.sent('config').length, before + 2);
    deepStrictEqual(store.view().voiceState, voice);
  });

  test('the widget\'s idle voice report keeps the menu\'s model controls free', async (t) => {
    const { host } = start(t);
    host.completeListens();
    await settle();
    const idle = { type: 'voice-state', loading: false, active: false, downloadModel: '', downloadFraction: null };
    host.emit('notch-event', idle);
    host.emit('notch-event', { ...idle, downloadModel: 'local:kokoro', downloadFraction: 0.5 });
    host.emit('notch-event', idle);
    await settle();
    const menuFields = host
      .sent('config')
      .slice(-3)
      .map((config) => [config['menuRuntimeBusy'], config['menuModelOperation'], config['menuModelProgress']]);
    deepStrictEqual(menuFields, [
      [false, null, null],
      [true, 'local:kokoro', { model: 'local:kokoro', completed: 0.5, total: 1 }],
      [false, null, null],
    ]);
  });

  test('a relayed message that no subscription keeps changes nothing and sends nothing', async (t) => {
    const { host, store } = start(t);
    host.completeListens();
    await settle();
    const log = [...host.log];
    const view = store.view();
    for (const message of [{ type: 'computer-native-result' }, { type: 'computer-cancel' }, { kind: 'prompt' }, 'prompt', null]) {
      host.emit('notch-event', message);
    }
    await settle();
    deepStrictEqual(host.log, log);
    strictEqual(store.view(), view);
  });

  test('model progress replaces the last progress and reaches the widget', async (t) => {
    const { host, store } = start(t);
    host.completeListens();
    await settle();
    const progress = { event: 'progress', model: OMNI, phase: 'downloading', completed: 5, total: 10 };
    host.emit('model-progress', progress);
    await settle();
    strictEqual(store.view().modelProgress, progress);
    strictEqual(host.sent('config').at(-1)!['menuModelProgress'], progress);
  });

  test('a full storage is recorded and cleared by the next write that succeeds', async (t) => {
    const { host, store } = start(t);
    await settle();
    const configs = host.sent('config').length;
    host.failWrites = true;
    store.set({ workspace: { ...store.state().workspace, extra: 1 } });
    strictEqual(store.view().storageError, 'Local storage is full. New changes may not persist.');
    strictEqual(store.view().workspace['extra'], 1, 'the workspace in memory keeps the change');
    host.failWrites = false;
    store.set({ workspace: { ...store.state().workspace, extra: 2 } });
    strictEqual(store.view().storageError, '');
    strictEqual(JSON.parse(host.stored.get(WORKSPACE_KEY)!).extra, 2);
    strictEqual(host.sent('config').length, configs, 'workspace fields outside the config inputs send nothing');
  });

  test('a failed voice status request is not reported; voice messages put type and action first', async (t) => {
    const { host, controller } = start(t);
    host.answers.set('notch_message', (args) => {
      if ((args['message'] as { type: string }).type === 'voice') throw new Error('The widget is gone.');
      return null;
    });
    host.completeListens();
    await settle();
    deepStrictEqual(host.sent('voice'), [{ type: 'voice', action: 'status' }]);
    strictEqual(host.log.some((line) => line.startsWith('console')), false);
    await controller.context.sendVoice('remove-model', { modelId: 'local:kokoro' }).catch(() => {});
    deepStrictEqual(Object.keys(host.sent('voice')[1]!), ['type', 'action', 'modelId']);
  });

  test('a save writes first and changes the workspace only when the write succeeded', async (t) => {
    const { host, controller, store } = start(t);
    const before = store.state().workspace;
    host.failWrites = true;
    strictEqual(controller.context.saveWorkspace({ ...before, selected: before.selected, extra: 'lost' }), false);
    strictEqual(store.state().workspace, before);
    host.failWrites = false;
    const writes = host.log.filter((line) => line.startsWith('storage')).length;
    strictEqual(controller.context.saveWorkspace({ ...before, extra: 'kept' }), true);
    strictEqual(store.state().workspace['extra'], 'kept');
    // The immediate write, then the automatic one with the same text.
    strictEqual(host.log.filter((line) => line.startsWith('storage')).length, writes + 2);
  });

  test('handlers receive their messages; a failing one is written to the console', async (t) => {
    const received: string[] = [];
    const { host } = start(t, {
      handlers: {
        menuAction: (m) => void received.push(`menu ${m['operation']}`),
        prompt: async (m) => {
          received.push(`prompt ${m['id']}`);
          throw new Error('no model');
        },
        closeTab: (m) => void received.push(`close ${m['tabId']}`),
        contextUsage: (p) => void received.push(`usage ${(p as { tokens: number }).tokens}`),
        voiceSettings: (v) => void received.push(`voice ${v.voiceState === null ? 'none' : 'some'}`),
      },
    });
    host.completeListens();
    await settle();
    host.emit('notch-event', { type: 'menu-action', id: 'm1', operation: 'services', value: null });
    host.emit('notch-event', { type: 'prompt', id: 'p1', tabId: 't1', text: 'hi' });
    host.emit('notch-event', { type: 'close-tab', tabId: 't1' });
    host.emit('context-usage', { conversationId: 't1', model: OMNI, tokens: 12, limit: 8192 });
    host.emit('notch-event', { type: 'voice-state' });
    await settle();
    deepStrictEqual(received, ['voice none', 'menu services', 'prompt p1', 'close t1', 'usage 12', 'voice some']);
    deepStrictEqual(host.log.filter((line) => line.startsWith('console')), ['console.error prompt: no model']);
  });
});

describe('tear-down', () => {
  test('before the listen calls complete: each is ended as it completes and nothing more is sent', async (t) => {
    const { host, controller } = start(t);
    controller.stop();
    host.completeListens();
    await settle();
    t.mock.timers.tick(5 * HOUR);
    deepStrictEqual(host.log.slice(START.length), [
      'unlisten notch-event',
      'unlisten notch-event',
      'unlisten context-usage',
      'unlisten notch-event',
      'unlisten model-progress',
    ]);
    for (const event of ['notch-event', 'context-usage', 'model-progress']) strictEqual(host.listening(event), 0);
  });

  test('after they completed: every listener is removed once, timers stop, changes send nothing', async (t) => {
    const { host, controller, store } = start(t);
    host.completeListens();
    await settle();
    const sent = host.log.length;
    controller.stop();
    controller.stop();
    store.set({ pending: 'late' });
    t.mock.timers.tick(5 * HOUR);
    await settle();
    deepStrictEqual(host.log.slice(sent), [
      'unlisten notch-event',
      'unlisten notch-event',
      'unlisten context-usage',
      'unlisten notch-event',
      'unlisten model-progress',
    ]);
  });
});
