// The global access switches: the record in force, the merge through which a
// change from the menu enters it, and the Google services the agent may use.

import { ACCESS_INVALID, ACCESS_SERVICES_INVALID, ACCESS_SETTING_INVALID } from '../sentences/index.ts';

export interface Services {
  gmail: boolean;
  calendar: boolean;
}

export interface Access {
  dictationEnabled: boolean;
  speechEnabled: boolean;
  screenEnabled: boolean;
  services: Services;
  [other: string]: unknown;
}

export type Result<T> = { ok: true; value: T } | { ok: false; error: string };

const SERVICE_NAMES = ['gmail', 'calendar'] as const;
const SWITCHES = new Set(['dictationEnabled', 'speechEnabled', 'screenEnabled']);

const isRecord = (value: unknown): value is Record<string, unknown> =>
  typeof value === 'object' && value !== null && !Array.isArray(value);

interface AgentSwitches {
  dictationEnabled?: unknown;
  speechEnabled?: unknown;
  toolPacks?: unknown;
}

// Older workspaces kept the switches per agent; without a stored record the
// switches in force are derived from them.
export function effectiveAccess(workspace: { access?: unknown; agents: readonly unknown[] }): Access {
  if (workspace.access !== undefined && workspace.access !== null) return workspace.access as Access;
  const agents = workspace.agents as AgentSwitches[];
  const allows = (service: string) =>
    agents.some((agent) => !Array.isArray(agent.toolPacks) || agent.toolPacks.includes(service));
  return {
    dictationEnabled: agents.some((agent) => agent.dictationEnabled === true),
    speechEnabled: agents.some((agent) => agent.speechEnabled === true),
    screenEnabled: true,
    services: { gmail: allows('gmail'), calendar: allows('calendar') },
  };
}

export function mergeAccess(current: Access, change: unknown): Result<Access> {
  if (!isRecord(change)) return { ok: false, error: ACCESS_INVALID };
  for (const [key, value] of Object.entries(change)) {
    if (key === 'services') {
      const valid =
        isRecord(value) &&
        Object.entries(value).every(
          ([name, flag]) => (SERVICE_NAMES as readonly string[]).includes(name) && typeof flag === 'boolean',
        );
      if (!valid) return { ok: false, error: ACCESS_SERVICES_INVALID };
    } else if (!SWITCHES.has(key) || typeof value !== 'boolean') {
      return { ok: false, error: ACCESS_SETTING_INVALID };
    }
  }
  const services = { ...current.services, ...((change['services'] as Partial<Services> | undefined) ?? {}) };
  return { ok: true, value: { ...current, ...change, services } };
}

export function enabledServices(access: Access): ('gmail' | 'calendar')[] {
  return SERVICE_NAMES.filter((name) => access.services[name] === true);
}
