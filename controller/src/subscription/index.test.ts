import { deepStrictEqual, strictEqual } from 'node:assert/strict';
import { describe, test } from 'node:test';

import { settle } from '../testing/fake_host.ts';
import { subscribe } from './index.ts';

// A listen call that completes when the test says so.
function lateListen(events: string[]) {
  let complete: () => void = () => {};
  let fail: (error: unknown) => void = () => {};
  const listen = () =>
    new Promise<() => void>((resolve, reject) => {
      complete = () => resolve(() => events.push('stopped'));
      fail = reject;
    });
  return { listen, complete: () => complete(), fail: (error: unknown) => fail(error) };
}

describe('subscription', () => {
  test('ended before the listen call completes: the listener is removed as soon as it exists', async () => {
    const events: string[] = [];
    const late = lateListen(events);
    const subscription = subscribe(late.listen, { onReady: () => events.push('ready') });
    subscription.end();
    strictEqual(subscription.ended, true);
    late.complete();
    await settle();
    deepStrictEqual(events, ['stopped']);
  });

  test('ended after it is in place: the listener is removed once, however often it is ended', async () => {
    const events: string[] = [];
    const late = lateListen(events);
    const subscription = subscribe(late.listen, { onReady: () => events.push('ready') });
    late.complete();
    await settle();
    subscription.end();
    subscription.end();
    deepStrictEqual(events, ['ready', 'stopped']);
  });

  test('a failed listen call is reported and ending it later is harmless', async () => {
    const events: string[] = [];
    const late = lateListen(events);
    const subscription = subscribe(late.listen, { onError: (error) => events.push(`error ${String(error)}`) });
    late.fail('no shell');
    await settle();
    subscription.end();
    deepStrictEqual(events, ['error no shell']);
  });
});
