import { deepStrictEqual, strictEqual } from 'node:assert/strict';
import { describe, test } from 'node:test';

import { startController } from '../controller/index.ts';
import { controllerHandlers } from '../handlers/index.ts';
import { CARRIED_LISTING_KEY } from '../runtime/index.ts';
import { flush, LISTING, OMNI, startPage } from '../testing/controller_fixture.ts';
import { deferred } from '../testing/deferred.ts';
import { FakeHost, settle } from '../testing/fake_host.ts';
import { MODELS_KNOWN_WAIT_MS } from './index.ts';
import {
  ANOTHER_TAB_RESPONDING,
  COMPUTER_USE_UNAVAILABLE,
  MODEL_OPERATION_BUSY,
  SELECT_LOCAL_MODEL,
} from '../sentences/index.ts';

const prompt = (id: string, tabId: string | undefined, text: string, extra: Record<string, unknown> = {}) => ({
  type: 'prompt',
  id,
  ...(tabId === undefined ? {} : { tabId }),
  text,
  agentId: 'everyday',
  ...extra,
});

const reply = (id: string, tabId: string, text: string, failed: boolean) => ({
  type: 'reply',
  id,
  tabId,
  text,
  failed,
  media: [],
});

// Answers `chat` with "answer 1", "answer 2", ... in call order.
function numberedAnswers(host: FakeHost) {
  let n = 0;
  host.answers.set('chat', () => `answer ${++n}`);
  host.answers.set('summarize_conversation', () => 'folded notes');
}

describe('a tab session', () => {
  test('the first two prompts of a tab fold nothing; the third summarises the turns that leave the window', async (t) => {
    const { host, controller } = await startPage(t, { now: () => 1000 });
    numberedAnswers(host);
    // 44 code units, an astral character among the first 42.
    const first = '𝄞 What is the capital of France, and why?!!';
    host.emit('notch-event', prompt('P1', 'T1', first));
    await flush();
    strictEqual(host.invoked('summarize_conversation').length, 0);
    const [chat1] = host.invoked('chat');
    deepStrictEqual(chat1!['conversationContext'], { agentId: 'everyday', conversationId: 'T1', turn: 1 });
    deepStrictEqual(chat1!['mediaConfig'], { files: [] });
    deepStrictEqual(chat1!['toolPacks'], ['gmail', 'calendar']);
    strictEqual(chat1!['model'], OMNI);
    const session = controller.context.tabSessions.get('T1')!;
    deepStrictEqual([session.id, session.title, session.turn, session.createdAt], ['T1', first.slice(0, 42), 1, 1000]);

    host.emit('notch-event', prompt('P2', 'T1', 'And of Spain?', { attachments: ['/tmp/a.png'] }));
    await flush();
    strictEqual(host.invoked('summarize_conversation').length, 0);
    deepStrictEqual(host.invoked('chat')[1]!['mediaConfig'], { files: ['/tmp/a.png'] });

    host.emit('notch-event', prompt('P3', 'T1', 'Thanks'));
    await flush();
    const summaries = host.invoked('summarize_conversation');
    strictEqual(summaries.length, 2);
    deepStrictEqual(Object.keys(summaries[0]!), ['model', 'conversationId', 'source', 'budget']);
    deepStrictEqual([summaries[0]!['model'], summaries[0]!['conversationId']], [OMNI, 'T1']);
    const chat3 = host.invoked('chat')[2]!;
    deepStrictEqual(chat3['conversationContext'], { agentId: 'everyday', conversationId: 'T1', turn: 3 });
    const roles = (chat3['messages'] as { role: string; content: string }[]).map((m) => m.role);
    deepStrictEqual(roles, ['system', 'user', 'user', 'assistant', 'user']);

    deepStrictEqual(host.sent('reply'), [
      reply('P1', 'T1', 'answer 1', false),
      reply('P2', 'T1', 'answer 2', false),
      reply('P3', 'T1', 'answer 3', false),
    ]);
    strictEqual(controller.store.state().pending, null);
  });

  test('of two prompts at once the second is refused and the first answered', async (t) => {
    const { host } = await startPage(t);
    const chat = deferred<string>();
    host.answers.set('chat', () => chat.promise);
    host.emit('notch-event', prompt('P1', 'T1', 'first'));
    host.emit('notch-event', prompt('P2', 'T2', 'second'));
    await flush();
    deepStrictEqual(host.sent('reply'), [reply('P2', 'T2', ANOTHER_TAB_RESPONDING, true)]);
    chat.resolve('done');
    await flush();
    deepStrictEqual(host.sent('reply').at(-1), reply('P1', 'T1', 'done', false));
    strictEqual(host.invoked('chat').length, 1);
  });

  test('a prompt sent as soon as the reply is read is taken while the reply is still on its way', async (t) => {
    const { host, controller } = await startPage(t);
    const delivered = deferred<null>();
    host.answers.set('notch_message', () => delivered.promise);
    host.emit('notch-event', prompt('P1', 'T1', 'first'));
    await flush();
    strictEqual(host.sent('reply').length, 1, 'the reply is on its way');
    host.emit('notch-event', prompt('P2', 'T1', 'second'));
    await flush();
    delivered.resolve(null);
    await flush();
    strictEqual(host.invoked('chat').length, 2);
    deepStrictEqual(
      host.sent('reply').map((r) => r['failed']),
      [false, false],
    );
    strictEqual(controller.store.state().pending, null);
  });

  test('prompts that cannot be answered get their sentence and make no chat call', async (t) => {
    const unavailable = { ...LISTING, models: LISTING.models.map((m) => ({ ...m, installed: false })) };
    const cases: { name: string; listing?: unknown; message: Record<string, unknown>; busy?: boolean; text: string }[] = [
      { name: 'no model installed', listing: unavailable, message: prompt('P', 'T', 'hi'), text: SELECT_LOCAL_MODEL },
      { name: 'unknown agent', message: { ...prompt('P', 'T', 'hi'), agentId: 'other' }, text: SELECT_LOCAL_MODEL },
      { name: 'computer use', message: prompt('P', 'T', 'click', { computer: true }), text: COMPUTER_USE_UNAVAILABLE },
      { name: 'model operation', message: prompt('P', 'T', 'hi'), busy: true, text: MODEL_OPERATION_BUSY },
    ];
    for (const c of cases) {
      const { host, store } = await startPage(t, { listing: c.listing });
      if (c.busy) store.set({ modelOperation: OMNI });
      host.emit('notch-event', c.message);
      await flush();
      deepStrictEqual(host.sent('reply'), [reply('P', 'T', c.text, true)], c.name);
      strictEqual(host.invoked('chat').length, 0, c.name);
    }
  });

  test('a prompt that comes while the page finds out its models waits for them', async (t) => {
    // A page loaded again gets the prompt sent while it was away as it
    // starts to listen, before it knows its models.
    const runtime = deferred<unknown>();
    const { host } = await startPage(t, { before: (h) => h.answers.set('runtime_status', () => runtime.promise) });
    numberedAnswers(host);
    host.emit('notch-event', prompt('P1', 'T1', 'hi'));
    await flush();
    strictEqual(host.invoked('chat').length, 0);
    deepStrictEqual(host.sent('reply'), []);
    runtime.resolve(LISTING);
    await flush();
    strictEqual(host.invoked('chat').length, 1);
    deepStrictEqual(host.sent('reply'), [reply('P1', 'T1', 'answer 1', false)]);
  });

  test('a prompt waits for the models for half a minute at most, then is judged on what the page knows', async (t) => {
    const host = new FakeHost();
    host.sessionStored.set(CARRIED_LISTING_KEY, JSON.stringify(LISTING));
    t.mock.timers.enable({ apis: ['setTimeout', 'setInterval'] });
    host.answers.set('runtime_status', () => new Promise(() => {}));
    numberedAnswers(host);
    const controller = startController(host, controllerHandlers());
    t.after(() => controller.stop());
    host.completeListens();
    await settle();
    host.emit('notch-event', prompt('P1', 'T1', 'hi'));
    await settle();
    t.mock.timers.tick(MODELS_KNOWN_WAIT_MS - 1);
    await settle();
    deepStrictEqual(host.sent('reply'), []);
    t.mock.timers.tick(1);
    await settle();
    deepStrictEqual(host.sent('reply'), [reply('P1', 'T1', SELECT_LOCAL_MODEL, true)]);
    strictEqual(host.invoked('chat').length, 0);
    // The turn is over: the next prompt is taken, and waits in its turn.
    host.emit('notch-event', prompt('P2', 'T1', 'again'));
    await settle();
    deepStrictEqual(host.sent('reply').length, 1);
  });

  test('a prompt without a tab id is refused with no tab id in the reply', async (t) => {
    const { host } = await startPage(t);
    host.emit('notch-event', prompt('P', undefined, 'hi'));
    await flush();
    deepStrictEqual(host.sent('reply'), [{ type: 'reply', id: 'P', text: SELECT_LOCAL_MODEL, failed: true, media: [] }]);
  });

  test('a failing chat is answered with its sentence; the session keeps the unanswered prompt', async (t) => {
    const { host, controller } = await startPage(t);
    host.answers.set('chat', () => {
      throw new Error('The model stopped.');
    });
    host.emit('notch-event', prompt('P1', 'T1', 'hi'));
    await flush();
    deepStrictEqual(host.sent('reply'), [reply('P1', 'T1', 'The model stopped.', true)]);
    const session = controller.context.tabSessions.get('T1')!;
    deepStrictEqual([session.turn, session.sessionContext.recent.at(-1)], [1, { role: 'user', content: 'hi' }]);
  });

  test('closing the tab during chat closes the conversation at once and sends no reply', async (t) => {
    const { host, controller, store } = await startPage(t);
    const chat = deferred<string>();
    host.answers.set('chat', () => chat.promise);
    host.emit('notch-event', prompt('P1', 'T1', 'hi'));
    await flush();
    strictEqual(store.state().pending, 'T1');
    host.emit('notch-event', { type: 'close-tab', tabId: 'T1' });
    await flush();
    deepStrictEqual(host.invoked('close_conversation'), [{ conversationId: 'T1' }]);
    chat.resolve('too late');
    await flush();
    deepStrictEqual(host.sent('reply'), []);
    strictEqual(controller.context.tabSessions.has('T1'), false);
    strictEqual(store.state().pending, null);
  });

  test('closing a tab without a session calls nothing', async (t) => {
    const { host } = await startPage(t);
    const before = host.log.length;
    host.emit('notch-event', { type: 'close-tab', tabId: 'T9' });
    await flush();
    deepStrictEqual(host.log.slice(before), []);
  });

  test('context usage reaches the tab of its conversation; an unknown conversation sends nothing', async (t) => {
    const { host } = await startPage(t);
    host.answers.set('chat', () => 'ok');
    host.emit('notch-event', prompt('P1', 'T1', 'hi'));
    await flush();
    host.emit('context-usage', { conversationId: 'nobody', model: OMNI, tokens: 1, limit: 8192 });
    host.emit('context-usage', { conversationId: 'T1', model: OMNI, tokens: 120, limit: 8192 });
    await flush();
    deepStrictEqual(host.sent('context-usage'), [
      { type: 'context-usage', tabId: 'T1', conversationId: 'T1', model: OMNI, tokens: 120, limit: 8192 },
    ]);
  });
});
