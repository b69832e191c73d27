import { deepStrictEqual, strictEqual } from 'node:assert/strict';
import { describe, test } from 'node:test';

import { createStore } from './index.ts';

interface S {
  a: number;
  b: number;
}

function fixture(initial: S = { a: 0, b: 0 }) {
  const events: string[] = [];
  const failures: string[] = [];
  const store = createStore(initial, (s: S) => ({ ...s, sum: s.a + s.b }), (name, error) =>
    failures.push(`${name}: ${(error as Error).message}`),
  );
  return { store, events, failures };
}

describe('store', () => {
  test('a change made inside a reaction is queued behind the reactions already waiting', () => {
    const { store, events } = fixture();
    store.batch(() => {
      store.react({
        name: 'a',
        inputs: (v) => [v.a],
        run: (v) => {
          events.push(`a${v.a}`);
          if (v.a === 1) store.set({ a: 2 });
        },
      });
      store.react({ name: 'b', inputs: (v) => [v.a], run: (v) => events.push(`b${v.a}`) });
    });
    events.length = 0;
    store.set({ a: 1 });
    // Notifying in place would give a1 a2 b2 b2: b would miss 1 and see 2 twice.
    deepStrictEqual(events, ['a1', 'b1', 'a2', 'b2']);
  });

  test('reactions added in one batch run once each in declared order after it', () => {
    const { store, events } = fixture();
    store.batch(() => {
      store.react({ name: 'first', inputs: () => [], run: () => events.push('first') });
      events.push('between');
      store.react({ name: 'second', inputs: () => [], run: () => events.push('second') });
    });
    deepStrictEqual(events, ['between', 'first', 'second']);
    store.set({ a: 5 });
    deepStrictEqual(events, ['between', 'first', 'second'], 'reactions without inputs run once only');
  });

  test('derived values are recomputed before reactions run and inputs compare with Object.is', () => {
    const { store, events } = fixture({ a: Number.NaN, b: 0 });
    store.react({ name: 'sum', inputs: (v) => [v.sum], run: (v) => events.push(`sum${v.sum}`) });
    store.react({ name: 'b', inputs: (v) => [v.b], run: (v) => events.push(`b${Object.is(v.b, -0) ? '-0' : v.b}`) });
    events.length = 0;
    store.set({ a: Number.NaN }); // NaN is the same value: no change at all
    store.set({ b: -0 }); // -0 differs from 0 under Object.is
    store.set({ a: 1, b: 2 });
    deepStrictEqual(events, ['b-0', 'sum3', 'b2']);
    strictEqual(store.view().sum, 3);
  });

  test('a throwing reaction is reported and the others still run', () => {
    const { store, events, failures } = fixture();
    store.react({
      name: 'broken',
      inputs: (v) => [v.a],
      run: (v) => {
        if (v.a > 0) throw new Error('boom');
      },
    });
    store.react({ name: 'after', inputs: (v) => [v.a], run: (v) => events.push(`after${v.a}`) });
    store.set({ a: 1 });
    store.set({ a: 2 });
    deepStrictEqual(events, ['after0', 'after1', 'after2']);
    deepStrictEqual(failures, ['broken: boom', 'broken: boom']);
  });

  test('a removed reaction loses its queued runs and is not queued again', () => {
    const { store, events } = fixture();
    let removeLate = () => {};
    store.batch(() => {
      store.react({
        name: 'remover',
        inputs: (v) => [v.a],
        run: (v) => {
          events.push(`remover${v.a}`);
          if (v.a === 1) removeLate();
        },
      });
      removeLate = store.react({ name: 'late', inputs: (v) => [v.a], run: (v) => events.push(`late${v.a}`) });
    });
    events.length = 0;
    store.set({ a: 1 }); // both queued; the first removes the second before it runs
    store.set({ a: 2 });
    deepStrictEqual(events, ['remover1', 'remover2']);
  });

  test('a function change reads the state as it is when the change is applied', () => {
    const { store, events } = fixture();
    store.react({
      name: 'count',
      inputs: (v) => [v.a],
      run: (v) => {
        events.push(`a${v.a}`);
        if (v.a < 3) store.set((s) => ({ a: s.a + 1 }));
      },
    });
    deepStrictEqual(events, ['a0', 'a1', 'a2', 'a3']);
    strictEqual(store.state().a, 3);
  });
});
