// The user's workspace (agents, shared skills, access switches) kept whole in
// web storage under one key. Loading never fails: anything it cannot use
// gives the default workspace, which the first write then stores.

import { effectiveAccess, type Access } from '../access/index.ts';
import { DEFAULT_AGENT_INSTRUCTIONS } from '../sentences/index.ts';

export const WORKSPACE_KEY = 'mirel.workspace.v1';
export const OMNI_MODEL = 'LiquidAI/LFM3-Omni-2B-GGUF';

export type Agent = Record<string, unknown> & { id: string };

export interface Skill {
  id: string;
  name: string;
  description?: string;
  author?: string;
  version?: string;
  instructions: string;
  enabled?: boolean;
  [other: string]: unknown;
}

export interface Workspace {
  access: Access;
  sharedSkills: Skill[];
  agents: Agent[];
  chats: unknown[];
  projects: unknown[];
  selected: string;
  activeChat: string | null;
  onboardingComplete?: boolean;
  [other: string]: unknown;
}

export interface Storage {
  getItem(key: string): string | null;
  setItem(key: string, value: string): void;
}

export function defaultWorkspace(): Workspace {
  return {
    access: {
      dictationEnabled: false,
      speechEnabled: false,
      screenEnabled: true,
      services: { gmail: true, calendar: true },
    },
    sharedSkills: [],
    agents: [
      {
        id: 'everyday',
        name: 'Mirel',
        color: 'lime',
        instructions: DEFAULT_AGENT_INSTRUCTIONS,
        description: '',
        model: '',
        skills: '',
      },
    ],
    chats: [],
    projects: [],
    selected: 'everyday',
    activeChat: null,
  };
}

// Only ever looked up by the skill export; never part of the workspace.
const MORNING_BRIEFING: Skill = {
  id: 'builtin.morning-briefing',
  author: 'Mirel',
  version: '1.0.0',
  name: 'Morning briefing',
  description: 'Summarize today’s schedule and relevant unread email.',
  instructions: [
    '# Morning briefing',
    '',
    'When asked for a daily briefing:',
    '',
    '1. Check today’s events using available calendar tools.',
    '2. Search a small number of relevant unread emails. Read bodies only when needed.',
    '3. Summarize priorities, conflicts, and next steps.',
    '4. Explain unavailable services; never invent results.',
    '',
    'Do not send or change anything unless requested. Changes require Mirel’s confirmation.',
  ].join('\n'),
};

const isRecord = (value: unknown): value is Record<string, unknown> =>
  typeof value === 'object' && value !== null && !Array.isArray(value);

// A stored value this code cannot handle; the load falls back to the default.
function record<T extends Record<string, unknown>>(value: unknown): T {
  if (!isRecord(value)) throw new TypeError('not a record');
  return value as T;
}

const isEmpty = (value: unknown) => value === undefined || value === null || value === '';

// What may be stored: conversations and agent memory never are.
export function storedWorkspace(workspace: Workspace): Workspace {
  const agents = workspace.agents.map((agent) => {
    const { memory: _memory, ...rest } = record<Agent>(agent);
    return rest as Agent;
  });
  return { ...workspace, agents, chats: [], activeChat: null };
}

// Remote models are no longer offered: their ids are cleared and the voice
// switches that needed them are turned off.
export function dropRemoteModels(agent: Agent): Agent {
  const copy: Agent = { ...record<Agent>(agent) };
  for (const field of ['model', 'computerModel', 'imageModel', 'videoModel', 'speechModel', 'transcribeModel']) {
    const value = copy[field];
    if (typeof value === 'string' && value.startsWith('remote:')) copy[field] = '';
  }
  if (isEmpty(copy['speechModel'])) {
    copy['voice'] = '';
    copy['speechEnabled'] = false;
  }
  if (isEmpty(copy['transcribeModel'])) {
    copy['dictationEnabled'] = false;
    copy['speechEnabled'] = false;
  }
  return copy;
}

function addSkill(collected: Skill[], skill: Skill): void {
  const twin = collected.findIndex((s) => s.name === skill.name && s.instructions === skill.instructions);
  if (twin >= 0) {
    if (skill.enabled === true) collected[twin] = { ...collected[twin]!, enabled: true };
    return;
  }
  let id = skill.id;
  while (collected.some((s) => s.id === id)) id = `${id}-copy`;
  collected.push({ ...skill, id });
}

// Older workspaces kept skills per agent; they become one shared list.
export function migrateSkills(workspace: Workspace): Workspace {
  if (Array.isArray(workspace.sharedSkills)) return workspace;
  const collected: Skill[] = [];
  for (const agent of workspace.agents) {
    const installed = agent['installedSkills'];
    for (const skill of Array.isArray(installed) ? installed : []) addSkill(collected, record<Skill>(skill));
    const text = agent['skills'];
    if (typeof text === 'string' && text.trim() !== '') {
      addSkill(collected, {
        id: `legacy-${agent.id}`,
        name: `${String(agent['name'])} instructions`,
        instructions: text,
        enabled: true,
      });
    }
  }
  return {
    ...workspace,
    sharedSkills: collected,
    agents: workspace.agents.map((agent) => ({ ...agent, skills: '', installedSkills: [] })),
  };
}

function acceptable(value: unknown): value is Workspace {
  const candidate = record<Record<string, unknown>>(value);
  const agents = candidate['agents'];
  return (
    Array.isArray(agents) &&
    agents.length > 0 &&
    Array.isArray(candidate['chats']) &&
    Array.isArray(candidate['projects']) &&
    agents.some((agent) => isRecord(agent) && agent['id'] === candidate['selected'])
  );
}

function fromStored(value: Workspace): Workspace {
  const stored = storedWorkspace(value);
  const access = isEmpty(stored.access) ? effectiveAccess({ agents: stored.agents }) : record<Access>(stored.access);
  const agents = stored.agents.map((agent) => {
    const model = agent['model'];
    const upgraded =
      typeof model === 'string' && model.startsWith('mlx-community/') ? { ...agent, model: OMNI_MODEL } : agent;
    return dropRemoteModels(upgraded);
  });
  return migrateSkills({
    ...stored,
    // Every load turns the Google services on, whatever was stored.
    access: { ...access, services: { gmail: true, calendar: true } },
    agents,
  });
}

export function loadWorkspace(storage: Storage): Workspace {
  try {
    const value: unknown = JSON.parse(storage.getItem(WORKSPACE_KEY) ?? 'null');
    return acceptable(value) ? fromStored(value) : defaultWorkspace();
  } catch {
    return defaultWorkspace();
  }
}

// Writes the stored form; false when the storage refused it (full).
export function writeWorkspace(storage: Storage, workspace: Workspace): boolean {
  try {
    storage.setItem(WORKSPACE_KEY, JSON.stringify(storedWorkspace(workspace)));
    return true;
  } catch {
    return false;
  }
}

export function skillsWithBuiltIns(skills: readonly Skill[]): Skill[] {
  return [{ ...MORNING_BRIEFING }, ...skills.filter((skill) => !skill.id.startsWith('builtin.'))];
}

// The agent whose id is the selection, else the first one.
export function activeAgent(workspace: Workspace): Agent {
  return workspace.agents.find((agent) => agent.id === workspace.selected) ?? workspace.agents[0]!;
}
