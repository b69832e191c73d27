import { deepStrictEqual } from 'node:assert/strict';
import { describe, test } from 'node:test';

import { effectiveAccess, enabledServices, mergeAccess, type Access } from './index.ts';

const current: Access = {
  dictationEnabled: true,
  speechEnabled: false,
  screenEnabled: true,
  services: { gmail: true, calendar: true },
};

describe('access merge', () => {
  const cases: { name: string; change: unknown; expected: ReturnType<typeof mergeAccess> }[] = [
    { name: 'empty change copies the record', change: {}, expected: { ok: true, value: current } },
    {
      name: 'one switch',
      change: { speechEnabled: true },
      expected: { ok: true, value: { ...current, speechEnabled: true } },
    },
    {
      name: 'services merge key by key',
      change: { services: { gmail: false } },
      expected: { ok: true, value: { ...current, services: { gmail: false, calendar: true } } },
    },
    { name: 'null', change: null, expected: { ok: false, error: 'Invalid access settings.' } },
    { name: 'a list', change: [], expected: { ok: false, error: 'Invalid access settings.' } },
    { name: 'text', change: 'on', expected: { ok: false, error: 'Invalid access settings.' } },
    {
      name: 'switch that is not boolean',
      change: { screenEnabled: 'yes' },
      expected: { ok: false, error: 'Invalid access setting.' },
    },
    { name: 'unknown key', change: { cameraEnabled: true }, expected: { ok: false, error: 'Invalid access setting.' } },
    { name: 'unknown service', change: { services: { drive: true } }, expected: { ok: false, error: 'Invalid services.' } },
    { name: 'services null', change: { services: null }, expected: { ok: false, error: 'Invalid services.' } },
    { name: 'services a list', change: { services: [] }, expected: { ok: false, error: 'Invalid services.' } },
    {
      name: 'service flag not boolean',
      change: { services: { gmail: 1 } },
      expected: { ok: false, error: 'Invalid services.' },
    },
    {
      name: 'the first bad entry decides',
      change: { services: { drive: true }, screenEnabled: 'yes' },
      expected: { ok: false, error: 'Invalid services.' },
    },
    {
      name: 'the first bad entry decides, other order',
      change: { screenEnabled: 'yes', services: { drive: true } },
      expected: { ok: false, error: 'Invalid access setting.' },
    },
  ];
  for (const c of cases) {
    test(c.name, () => {
      const before = structuredClone(current);
      deepStrictEqual(mergeAccess(current, c.change), c.expected);
      deepStrictEqual(current, before, 'the current record is never changed');
    });
  }
});

describe('effective access', () => {
  test('a stored record is returned as it is', () => {
    const access = { ...current, extra: 1 };
    deepStrictEqual(effectiveAccess({ access, agents: [] }), access);
  });

  test('without a record the switches are derived from the agents', () => {
    const agents = [
      { dictationEnabled: true, toolPacks: [] },
      { speechEnabled: false, toolPacks: ['calendar'] },
    ];
    deepStrictEqual(effectiveAccess({ access: null, agents }), {
      dictationEnabled: true,
      speechEnabled: false,
      screenEnabled: true,
      services: { gmail: false, calendar: true },
    });
    // An agent without any toolPacks list allows every service.
    deepStrictEqual(effectiveAccess({ agents: [{ toolPacks: [] }, {}] }).services, { gmail: true, calendar: true });
  });

  test('enabled services in their fixed order', () => {
    deepStrictEqual(enabledServices(current), ['gmail', 'calendar']);
    deepStrictEqual(enabledServices({ ...current, services: { gmail: false, calendar: true } }), ['calendar']);
    deepStrictEqual(enabledServices({ ...current, services: { gmail: false, calendar: false } }), []);
  });
});
