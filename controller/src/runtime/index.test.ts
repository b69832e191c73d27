import { deepStrictEqual, strictEqual } from 'node:assert/strict';
import { describe, test } from 'node:test';

import { deferred } from '../testing/deferred.ts';
import { FakeHost, settle } from '../testing/fake_host.ts';
import { createRefreshModels, createRuntimeStatusFetcher, type RuntimeFields } from './index.ts';

describe('runtime status', () => {
  test('callers share the outstanding request, and a settled one is not reused', async () => {
    const host = new FakeHost();
    const answers = [deferred<unknown>(), deferred<unknown>()];
    let next = 0;
    host.answers.set('runtime_status', () => answers[next++]!.promise);
    const fetch = createRuntimeStatusFetcher(host);
    const first = fetch();
    strictEqual(fetch(), first);
    strictEqual(host.invoked('runtime_status').length, 1);
    answers[0]!.reject(new Error('The local model is busy. Wait for the current task or cancel it.'));
    await first.catch(() => {});
    const second = fetch();
    strictEqual(host.invoked('runtime_status').length, 2);
    answers[1]!.resolve({ supported: true, models: [] });
    deepStrictEqual(await second, { supported: true, models: [] });
  });

  test('outside the shell it fails at once without a command', async () => {
    const host = new FakeHost(false);
    const fetch = createRuntimeStatusFetcher(host);
    let error: unknown;
    await fetch().catch((e) => (error = e));
    strictEqual((error as Error).message, 'Open the Mirel desktop app to download and run models.');
    deepStrictEqual(host.log, []);
  });
});

describe('refreshing the models', () => {
  const listing = {
    supported: true,
    models: [
      { id: 'a', installed: true, compatible: true },
      { id: 'b', installed: true, compatible: false },
      { id: 'c', installed: false, compatible: true },
      { id: 'd', installed: true, compatible: true },
    ],
  };

  function fixture(answers: unknown[]) {
    const host = new FakeHost();
    host.answers.set('runtime_status', () => {
      const answer = answers.shift();
      if (answer instanceof Error || typeof answer === 'string') throw answer;
      return answer;
    });
    const fields: RuntimeFields = { runtime: null, runtimeError: '', installedModels: [], runtimeState: 'loading' };
    const changes: Partial<RuntimeFields>[] = [];
    const retries: (() => void)[] = [];
    const refresh = createRefreshModels(
      createRuntimeStatusFetcher(host),
      (change) => {
        changes.push(change);
        Object.assign(fields, change);
      },
      (again) => retries.push(again),
    );
    return { fields, changes, refresh, retries };
  }

  test('a listing gives the installed and compatible models in listing order', async () => {
    const { fields, refresh } = fixture([listing]);
    await refresh();
    deepStrictEqual(fields, { runtime: listing, runtimeError: '', installedModels: ['a', 'd'], runtimeState: 'online' });
  });

  test('an unsupported machine is offline although its models stay in the listing', async () => {
    const { fields, refresh } = fixture([{ ...listing, supported: false }]);
    await refresh();
    deepStrictEqual([fields.runtimeState, fields.installedModels, fields.runtime?.models.length], ['offline', ['a', 'd'], 4]);
  });

  test('a failure keeps the last listing, and a later success keeps the failure text', async () => {
    const { fields, changes, refresh } = fixture([listing, new Error('first failure'), 'second failure', listing]);
    await refresh();
    await refresh();
    deepStrictEqual(fields, { runtime: listing, runtimeError: 'first failure', installedModels: [], runtimeState: 'offline' });
    await refresh();
    strictEqual(fields.runtimeError, 'second failure', 'a rejected value that is not an Error is used as text');
    await refresh();
    await settle();
    deepStrictEqual(fields, { runtime: listing, runtimeError: 'second failure', installedModels: ['a', 'd'], runtimeState: 'online' });
    deepStrictEqual(changes[0], { runtimeState: 'loading' });
  });

  test('a listing refused while the model is busy is asked again, and nothing is marked offline meanwhile', async () => {
    const busy = new Error('The local model is busy. Wait for the current task or cancel it.');
    const { fields, refresh, retries } = fixture([busy, busy, listing]);
    await refresh();
    deepStrictEqual(fields, { runtime: null, runtimeError: '', installedModels: [], runtimeState: 'loading' });
    strictEqual(retries.length, 1);
    retries.shift()!();
    await settle();
    strictEqual(fields.runtimeState, 'loading');
    strictEqual(retries.length, 1);
    retries.shift()!();
    await settle();
    deepStrictEqual(fields, { runtime: listing, runtimeError: '', installedModels: ['a', 'd'], runtimeState: 'online' });
    strictEqual(retries.length, 0);
  });
});
