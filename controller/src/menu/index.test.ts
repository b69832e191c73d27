import { deepStrictEqual, strictEqual } from 'node:assert/strict';
import { describe, test } from 'node:test';

import { flush, KOKORO, LISTING, OMNI, startPage } from '../testing/controller_fixture.ts';
import { deferred } from '../testing/deferred.ts';
import type { FakeHost } from '../testing/fake_host.ts';
import {
  INVALID_PERMISSION,
  MIREL_CANNOT_BE_DELETED,
  ONLY_MIREL_SETTINGS,
  STOP_VOICE_BEFORE_DELETE,
  UNKNOWN_MENU_ACTION,
  WAIT_FOR_MODEL_OPERATION,
  WAIT_FOR_REQUEST,
} from '../sentences/index.ts';
import { WORKSPACE_KEY } from '../workspace/index.ts';

let ids = 0;
function act(host: FakeHost, operation: string, value: unknown = null, id: string | null = `M${++ids}`) {
  host.emit('notch-event', { type: 'menu-action', ...(id === null ? {} : { id }), operation, value });
  return id;
}

const results = (host: FakeHost) => host.sent('menu-result');
const resultOf = (host: FakeHost, id: string | null) => results(host).find((r) => r['id'] === id);
const skill = (id: string, name: string) => ({ id, name, instructions: `Do ${name}.` });

describe('answers', () => {
  test('every answer has type, id, data and error in this order; none without an id', async (t) => {
    const { host } = await startPage(t);
    act(host, 'nonsense', null, 'M-unknown');
    act(host, 'stop-preview', null, null);
    await flush();
    const [unknown, anonymous] = results(host);
    deepStrictEqual(Object.entries(unknown!), [
      ['type', 'menu-result'],
      ['id', 'M-unknown'],
      ['data', null],
      ['error', UNKNOWN_MENU_ACTION],
    ]);
    deepStrictEqual(anonymous, { type: 'menu-result', data: null });
  });

  test('agent saves: only the active agent, stored as Mirel without the global switches', async (t) => {
    const { host, store } = await startPage(t);
    const other = act(host, 'save-agent', { id: 'someone', instructions: 'x', model: OMNI });
    const agent = store.view().config['menuAgents'] as Record<string, unknown>[];
    const saved = act(host, 'save-agent', {
      ...agent[0],
      name: 'Renamed',
      model: OMNI,
      toolPacks: ['gmail'],
      dictationEnabled: true,
      speechEnabled: true,
    });
    const deleted = act(host, 'delete-agent', 'everyday');
    await flush();
    deepStrictEqual(resultOf(host, other), { type: 'menu-result', id: other, data: null, error: ONLY_MIREL_SETTINGS });
    deepStrictEqual(resultOf(host, saved), { type: 'menu-result', id: saved, data: null });
    strictEqual(resultOf(host, deleted)!['error'], MIREL_CANNOT_BE_DELETED);
    const stored = JSON.parse(host.stored.get(WORKSPACE_KEY)!).agents[0];
    deepStrictEqual(
      [stored.name, stored.model, stored.voiceVersion, 'toolPacks' in stored, 'dictationEnabled' in stored, 'speechEnabled' in stored],
      ['Mirel', OMNI, 1, false, false, false],
    );
  });

  test('two save-skill actions are applied in order and the second sees the first', async (t) => {
    const { host } = await startPage(t);
    const a = act(host, 'save-skill', skill('s1', 'one'));
    const b = act(host, 'save-skill', skill('s2', 'two'));
    await flush();
    deepStrictEqual([resultOf(host, a)!['error'], resultOf(host, b)!['error']], [undefined, undefined]);
    deepStrictEqual(
      JSON.parse(host.stored.get(WORKSPACE_KEY)!).sharedSkills.map((s: { id: string }) => s.id),
      ['s1', 's2'],
    );
  });

  test('the permission record, in its key order', async (t) => {
    const { host } = await startPage(t);
    host.answers.set('screen_permission', (args) => args['request'] === false);
    host.emit('notch-event', {
      type: 'voice-state',
      microphonePermission: 'granted',
      accessibilityPermission: true,
      requestingPermission: false,
    });
    const id = act(host, 'permissions');
    await flush();
    const data = resultOf(host, id)!['data'] as Record<string, boolean>;
    deepStrictEqual(Object.entries(data), [
      ['microphoneEnabled', false],
      ['micGranted', true],
      ['screenGranted', true],
      ['dictationEnabled', false],
      ['speechEnabled', false],
      ['screenEnabled', true],
      ['accessibility', true],
      ['requesting', false],
    ]);
    deepStrictEqual(host.invoked('screen_permission'), [{ request: false }]);
  });

  test('permission toggles: the microphone switch sets both, a strange key is refused', async (t) => {
    const { host, store } = await startPage(t);
    store.set({ workspace: { ...store.state().workspace, access: { ...store.view().access, dictationEnabled: true, speechEnabled: true } } });
    const voiceBefore = host.sent('voice').length;
    const off = act(host, 'permission-toggle', { key: 'microphoneEnabled', enabled: false });
    const strange = act(host, 'permission-toggle', { key: 'camera', enabled: true });
    const notBoolean = act(host, 'permission-toggle', { key: 'screenEnabled', enabled: 'yes' });
    await flush();
    deepStrictEqual(resultOf(host, off), { type: 'menu-result', id: off, data: null });
    const access = store.state().workspace.access;
    deepStrictEqual([access.dictationEnabled, access.speechEnabled], [false, false]);
    strictEqual(host.sent('voice').length, voiceBefore);
    strictEqual(resultOf(host, strange)!['error'], INVALID_PERMISSION);
    strictEqual(resultOf(host, notBoolean)!['error'], INVALID_PERMISSION);
  });

  test('an access change sends its config at once, before the regular one', async (t) => {
    const { host } = await startPage(t);
    const before = host.log.length;
    const id = act(host, 'permission-toggle', { key: 'screenEnabled', enabled: false });
    await flush();
    deepStrictEqual(host.log.slice(before), [
      `storage ${WORKSPACE_KEY}`,
      'notch_message config',
      'notch_message config',
      `storage ${WORKSPACE_KEY}`,
      'notch_message menu-result',
    ]);
    const [immediate, regular] = host.sent('config').slice(-2);
    strictEqual((immediate!['globalAccess'] as { screenEnabled: boolean }).screenEnabled, false);
    deepStrictEqual(immediate, regular);
    strictEqual(resultOf(host, id)!['error'], undefined);
  });
});

describe('skills and updates', () => {
  test('skill files: a cancelled import answers null, each import a fresh id; the built-in skill exports', async (t) => {
    const { host } = await startPage(t);
    const files = [null, { name: 'SKILL.md', content: '---\nname: Tidy\n---\nTidy up.' }, { name: 'x.md', content: '---\nname: [\n' }];
    host.answers.set('import_skill', () => files.shift());
    host.answers.set('export_skill', (args) => `/tmp/${String(args['content']).length}`);
    const cancelled = act(host, 'import-skill');
    await flush();
    const imported = act(host, 'import-skill');
    await flush();
    const broken = act(host, 'import-skill');
    const exported = act(host, 'export-skill', 'builtin.morning-briefing');
    const gone = act(host, 'export-skill', 'nothing');
    await flush();
    deepStrictEqual(resultOf(host, cancelled), { type: 'menu-result', id: cancelled, data: null });
    const skill = resultOf(host, imported)!['data'] as Record<string, unknown>;
    deepStrictEqual([skill['id'], skill['name'], skill['instructions']], ['00000000-0000-4000-8000-000000000001', 'Tidy', 'Tidy up.']);
    strictEqual(typeof resultOf(host, broken)!['error'], 'string');
    strictEqual(String(host.invoked('export_skill')[0]!['content']).includes('name: Morning briefing'), true);
    strictEqual(typeof resultOf(host, exported)!['data'], 'string');
    strictEqual(resultOf(host, gone)!['error'], 'Skill no longer exists.');
    strictEqual(JSON.parse(host.stored.get(WORKSPACE_KEY)!).sharedSkills.length, 0);
  });

  test('save-skill with a known id moves it to the end; delete-skill of an unknown id succeeds', async (t) => {
    const { host } = await startPage(t);
    act(host, 'save-skill', skill('s1', 'one'));
    act(host, 'save-skill', skill('s2', 'two'));
    act(host, 'save-skill', { ...skill('s1', 'one'), instructions: 'Changed.' });
    const unknown = act(host, 'delete-skill', 'nobody');
    const builtIn = act(host, 'save-skill', skill('builtin.x', 'x'));
    await flush();
    deepStrictEqual(resultOf(host, unknown), { type: 'menu-result', id: unknown, data: null });
    strictEqual(typeof resultOf(host, builtIn)!['error'], 'string');
    const stored = JSON.parse(host.stored.get(WORKSPACE_KEY)!).sharedSkills;
    deepStrictEqual(stored.map((s: { id: string; instructions: string }) => [s.id, s.instructions]), [
      ['s2', 'Do two.'],
      ['s1', 'Changed.'],
    ]);
  });

  test('install-update downloads, then installs, and clears updating after a failure; a check queued behind it runs after', async (t) => {
    const { host, store } = await startPage(t);
    const download = deferred<null>();
    host.answers.set('update_download', () => download.promise);
    host.answers.set('update_install', () => {
      throw new Error('The update could not be installed.');
    });
    const install = act(host, 'install-update');
    await flush();
    strictEqual(store.state().updating, true);
    download.resolve(null);
    const check = act(host, 'check-update');
    await flush();
    strictEqual(resultOf(host, install)!['error'], 'The update could not be installed.');
    strictEqual(store.state().updating, false);
    deepStrictEqual(resultOf(host, check)!['data'], store.state().updateInfo);
    strictEqual(host.log.filter((line) => line.startsWith('update_')).slice(-3).join(','), 'update_download,update_install,update_check');
  });
});

describe('order of work', () => {
  test('permissions waits behind a running configure-model', async (t) => {
    const { host } = await startPage(t);
    const configure = deferred<null>();
    host.answers.set('configure_model', () => configure.promise);
    const c = act(host, 'configure-model', { model: OMNI, contextSize: 8192, load: true });
    const p = act(host, 'permissions');
    await flush();
    deepStrictEqual(results(host), []);
    deepStrictEqual(host.invoked('configure_model'), [{ model: OMNI, contextSize: 8192, load: true }]);
    configure.resolve(null);
    await flush();
    deepStrictEqual(results(host).map((r) => r['id']), [c, p]);
  });

  test('a connect waiting for sign-in holds up neither services nor cancel-connect', async (t) => {
    const { host } = await startPage(t);
    const signIn = deferred<null>();
    host.answers.set('google_connect', () => signIn.promise);
    host.answers.set('google_status', () => ({ configured: true, connections: {} }));
    const connect = act(host, 'connect', 'gmail');
    const services = act(host, 'services');
    const cancel = act(host, 'cancel-connect');
    await flush();
    deepStrictEqual(results(host).map((r) => r['id']).sort(), [services, cancel].sort());
    deepStrictEqual(resultOf(host, services)!['data'], { configured: true, connections: {} });
    signIn.reject(new Error('Google sign-in canceled.'));
    await flush();
    deepStrictEqual(resultOf(host, connect), {
      type: 'menu-result',
      id: connect,
      data: null,
      error: 'Google sign-in canceled.',
    });
  });

  test('download-model is answered before the download ends; a second waits for nothing and is refused', async (t) => {
    const { host, store } = await startPage(t);
    const download = deferred<null>();
    host.answers.set('download_model', () => download.promise);
    const first = act(host, 'download-model', 'small/model');
    await flush();
    const second = act(host, 'download-model', 'small/model');
    const configure = act(host, 'configure-model', { model: OMNI });
    const missing = act(host, 'download-model', 'huge/model');
    await flush();
    deepStrictEqual(resultOf(host, first), { type: 'menu-result', id: first, data: null });
    strictEqual(resultOf(host, second)!['error'], WAIT_FOR_REQUEST);
    strictEqual(resultOf(host, configure)!['error'], WAIT_FOR_REQUEST);
    strictEqual(resultOf(host, missing)!['error'], WAIT_FOR_REQUEST);
    strictEqual(store.state().modelOperation, 'small/model');
    download.resolve(null);
    await flush();
    strictEqual(store.state().modelOperation, null);
    strictEqual(store.state().workspace.agents[0]!['model'], 'small/model');
    const late = act(host, 'download-model', 'huge/model');
    await flush();
    strictEqual(resultOf(host, late)!['error'], 'Model is not available to download.');
  });

  test('deleting a local voice while the voice loads is refused and sends the widget nothing', async (t) => {
    const { host } = await startPage(t);
    host.emit('notch-event', { type: 'voice-state', loading: true, active: false, previewActive: false });
    const before = host.sent('voice').length;
    const id = act(host, 'delete-model', KOKORO);
    await flush();
    strictEqual(resultOf(host, id)!['error'], STOP_VOICE_BEFORE_DELETE);
    strictEqual(host.sent('voice').length, before);
  });

  test('delete-agent while a prompt is answered asks to wait', async (t) => {
    const { host } = await startPage(t);
    host.answers.set('chat', () => new Promise(() => {}));
    host.emit('notch-event', { type: 'prompt', id: 'P1', tabId: 'T1', text: 'hi', agentId: 'everyday' });
    await flush();
    const id = act(host, 'delete-agent', 'everyday');
    await flush();
    strictEqual(resultOf(host, id)!['error'], WAIT_FOR_MODEL_OPERATION);
  });
});

describe('model listing', () => {
  test('after a failed refresh a later model-status brings the runtime back online; the first error stays', async (t) => {
    let calls = 0;
    const { host, store } = await startPage(t, {
      before: (fake) =>
        fake.answers.set('runtime_status', () => {
          if (++calls === 1) throw new Error('The model is busy.');
          return LISTING;
        }),
    });
    deepStrictEqual([store.view().runtimeState, store.view().runtimeError], ['offline', 'The model is busy.']);
    const id = act(host, 'model-status');
    await flush();
    deepStrictEqual(resultOf(host, id)!['data'], LISTING);
    deepStrictEqual([store.view().runtimeState, store.view().runtimeError], ['online', 'The model is busy.']);
    strictEqual(store.view().widgetAgents[0]!.available, true);
  });

  test('a failing model-status answers null without error', async (t) => {
    const { host } = await startPage(t);
    host.answers.set('runtime_status', () => {
      throw new Error('no');
    });
    const id = act(host, 'model-status');
    await flush();
    deepStrictEqual(resultOf(host, id), { type: 'menu-result', id, data: null });
  });
});
