// The built bundle itself, run as the web engine would run it: with the
// shell's transport installed it starts the controller in its fixed order,
// and leaving the page ends every subscription.

import { deepStrictEqual, ok, strictEqual } from 'node:assert/strict';
import { describe, test } from 'node:test';

import { buildPage } from './index.ts';

describe('page bundle', () => {
  test('the document loads the one hashed bundle', async () => {
    const page = await buildPage();
    ok(/^\/assets\/index-[A-Z0-9]{8}\.js$/.test(page.scriptPath), page.scriptPath);
    ok(page.html.includes(`<script type="module" crossorigin src="${page.scriptPath}"></script>`), page.html);
    ok(page.html.includes('<div id="root"></div>'));
  });

  test('run in a page with the shell transport it starts the controller and stops on leaving', async () => {
    const page = await buildPage();
    const log: string[] = [];
    const stored = new Map<string, string>();
    let leave: () => void = () => {};
    const globals = globalThis as Record<string, unknown>;
    const saved = ['localStorage', 'sessionStorage', 'document', 'navigator', 'addEventListener', '__mirelShell'].map(
      (name) => [name, Object.getOwnPropertyDescriptor(globals, name)] as const,
    );
    const define = (name: string, value: unknown) =>
      Object.defineProperty(globals, name, { value, configurable: true, writable: true });
    define('localStorage', { getItem: (k: string) => stored.get(k) ?? null, setItem: (k: string, v: string) => stored.set(k, v) });
    const session = new Map<string, string>();
    define('sessionStorage', { getItem: (k: string) => session.get(k) ?? null, setItem: (k: string, v: string) => session.set(k, v) });
    define('document', { documentElement: { classList: { add: (c: string) => log.push(`class ${c}`) } } });
    define('navigator', { platform: 'Linux x86_64' });
    define('addEventListener', (event: string, handler: () => void) => {
      if (event === 'pagehide') leave = handler;
    });
    define('__mirelShell', {
      invoke: async (command: string, args: Record<string, unknown>) => {
        const message = args['message'] as { type?: string } | undefined;
        log.push(message ? `${command} ${message.type}` : command);
        if (command === 'runtime_status') return { supported: true, models: [] };
        if (command === 'update_check') return { currentVersion: '0.2.0', version: null, notes: null, ready: false };
        return null;
      },
      listen: async (event: string) => {
        log.push(`listen ${event}`);
        return () => log.push(`unlisten ${event}`);
      },
    });
    try {
      const source = Buffer.from(page.script).toString('base64');
      await import(`data:text/javascript;base64,${source}`);
      await new Promise((resolve) => setTimeout(resolve, 10));
      leave();
      deepStrictEqual(log.slice(0, 9), [
        'listen notch-event',
        'update_activity',
        'listen notch-event',
        'listen context-usage',
        'listen notch-event',
        'notch_message config',
        'runtime_status',
        'listen model-progress',
        'notch_message voice',
      ]);
      deepStrictEqual(log.filter((line) => line.startsWith('unlisten')).length, 5);
      ok(stored.has('mirel.workspace.v1'));
      deepStrictEqual(JSON.parse(session.get('mirel.runtime.v1') ?? 'null'), { supported: true, models: [] });
      strictEqual(log.includes('class native-macos'), false);
    } finally {
      for (const [name, descriptor] of saved) {
        if (descriptor) Object.defineProperty(globals, name, descriptor);
        else delete globals[name];
      }
    }
  });
});
