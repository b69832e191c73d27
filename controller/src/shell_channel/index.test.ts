import { deepStrictEqual, rejects, strictEqual } from 'node:assert/strict';
import { describe, test } from 'node:test';

import { channelTransport, type ShellObject } from './index.ts';

// The shell's object as the channel presents it: records every posted line
// and lets the test send lines back.
class FakeShell implements ShellObject {
  readonly posted: Record<string, unknown>[] = [];
  private handler: (line: string) => void = () => {};
  readonly message = { connect: (handler: (line: string) => void) => (this.handler = handler) };
  post(line: string): void {
    this.posted.push(JSON.parse(line) as Record<string, unknown>);
  }
  send(message: unknown): void {
    this.handler(JSON.stringify(message));
  }
  last(): Record<string, unknown> {
    return this.posted[this.posted.length - 1]!;
  }
}

const settle = () => new Promise((resolve) => setImmediate(resolve));

describe('shell channel transport', () => {
  test('calls made before the channel opens are posted once it is open, and settle by id', async () => {
    const shell = new FakeShell();
    let open: (object: ShellObject) => void = () => {};
    const transport = channelTransport(new Promise((resolve) => (open = resolve)));
    const first = transport.invoke('update_check', {});
    const second = transport.invoke('close_conversation', { conversationId: '' });
    await settle();
    deepStrictEqual(shell.posted, []);
    open(shell);
    await settle();
    deepStrictEqual(shell.posted, [
      { id: 1, invoke: 'update_check', args: {} },
      { id: 2, invoke: 'close_conversation', args: { conversationId: '' } },
    ]);
    shell.send({ id: 2, reject: 'Invalid conversation.' });
    shell.send({ id: 1, resolve: { version: null } });
    shell.send({ id: 1, resolve: 'a second answer is ignored' });
    deepStrictEqual(await first, { version: null });
    await rejects(second, (reason) => reason === 'Invalid conversation.');
  });

  test('events reach the handlers of their name from the listen call until the listener ends', async () => {
    const shell = new FakeShell();
    const transport = channelTransport(Promise.resolve(shell));
    const heard: unknown[] = [];
    const listening = transport.listen('notch-event', (payload) => heard.push(['notch', payload]));
    await settle();
    deepStrictEqual(shell.last(), { id: 2, invoke: 'plugin:event|listen', args: { event: 'notch-event', handler: 1 } });
    // The shell sends events as soon as it has added the listener, which may
    // be before its answer arrives.
    shell.send({ event: 'notch-event', payload: { type: 'prompt' } });
    shell.send({ event: 'model-progress', payload: 50 });
    shell.send({ id: 2, resolve: 1 });
    const stop = await listening;
    shell.send({ event: 'notch-event', payload: { type: 'quit' } });
    stop();
    stop();
    await settle();
    shell.send({ event: 'notch-event', payload: { type: 'late' } });
    deepStrictEqual(heard, [
      ['notch', { type: 'prompt' }],
      ['notch', { type: 'quit' }],
    ]);
    deepStrictEqual(
      shell.posted.filter((line) => line['invoke'] === 'plugin:event|unlisten'),
      [{ id: 3, invoke: 'plugin:event|unlisten', args: { event: 'notch-event', eventId: 1 } }],
    );
  });

  test('a refused listen call fails and leaves no handler behind', async () => {
    const shell = new FakeShell();
    const transport = channelTransport(Promise.resolve(shell));
    const heard: unknown[] = [];
    const listening = transport.listen('bad name!', (payload) => heard.push(payload));
    await settle();
    shell.send({ id: 2, reject: 'Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`.' });
    await rejects(listening);
    shell.send({ event: 'bad name!', payload: 1 });
    strictEqual(heard.length, 0);
  });
});
