import { deepStrictEqual, strictEqual } from 'node:assert/strict';
import { describe, test } from 'node:test';

import { pageHost, type ShellTransport } from './index.ts';

const globals = {
  localStorage: { getItem: () => null, setItem: () => {} },
  sessionStorage: { getItem: () => null, setItem: () => {} },
  crypto: { randomUUID: () => 'uuid' },
  console: { error: () => {}, warn: () => {} },
};

describe('page host', () => {
  test('in a browser every command and listen call fails with the sentence for the desktop app', async () => {
    const host = pageHost(globals, undefined);
    strictEqual(host.inShell, false);
    const sentence = 'Open the Mirel desktop app to download and run models.';
    await host.invoke('runtime_status').then(
      () => Promise.reject(new Error('resolved')),
      (error: Error) => strictEqual(error.message, sentence),
    );
    await host.listen('notch-event', () => {}).then(
      () => Promise.reject(new Error('resolved')),
      (error: Error) => strictEqual(error.message, sentence),
    );
  });

  test('in the shell commands and events go through its transport', async () => {
    const calls: unknown[] = [];
    const transport: ShellTransport = {
      invoke: async (command, args) => {
        calls.push([command, args]);
        return 'answer';
      },
      listen: async (event) => {
        calls.push(['listen', event]);
        return () => calls.push(['unlisten', event]);
      },
    };
    const host = pageHost(globals, transport);
    strictEqual(host.inShell, true);
    strictEqual(await host.invoke('update_check'), 'answer');
    await host.invoke('update_activity', { busy: true });
    (await host.listen('model-progress', () => {}))();
    deepStrictEqual(calls, [
      ['update_check', {}],
      ['update_activity', { busy: true }],
      ['listen', 'model-progress'],
      ['unlisten', 'model-progress'],
    ]);
    strictEqual(host.uuid(), 'uuid');
  });
});
