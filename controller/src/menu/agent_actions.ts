// Changes the menu makes to the workspace: the agent's settings, the shared
// skill list and the access switches. Each is checked whole, written to web
// storage first and becomes the workspace only when the write succeeded.

import { mergeAccess } from '../access/index.ts';
import type { ControllerContext } from '../controller/index.ts';
import {
  AGENT_SKILLS_LIMITS,
  CHECK_AGENT_LENGTHS,
  CHOOSE_CHAT_MODEL,
  CHOOSE_COMPATIBLE_VOICE,
  chooseModelFor,
  COULD_NOT_SAVE,
  MIREL_CANNOT_BE_DELETED,
  ONLY_MIREL_SETTINGS,
  SHARED_SKILLS_LIMITS,
  WAIT_FOR_MODEL_OPERATION,
} from '../sentences/index.ts';
import { storedWorkspace, WORKSPACE_KEY, type Agent, type Skill, type Workspace } from '../workspace/index.ts';

export type AgentAction =
  | { type: 'save-agent'; agent: unknown }
  | { type: 'delete-agent'; id: unknown }
  | { type: 'save-skills'; skills: unknown };

// Limits count UTF-16 code units, which is what String.length counts.
const TEXT_LIMIT = 20_000;
const TOTAL_LIMIT = 60_000;
const AGENT_SKILLS = 20;
const SHARED_SKILLS = 100;
const NAME_LIMIT = 80;

const isRecord = (value: unknown): value is Record<string, unknown> =>
  typeof value === 'object' && value !== null && !Array.isArray(value);
const isBlank = (value: unknown) => typeof value !== 'string' || value.trim() === '';
const length = (value: unknown) => (typeof value === 'string' ? value.length : 0);
const longerThan = (value: unknown, limit: number) => typeof value === 'string' && value.length > limit;

function fail(sentence: string): never {
  throw new Error(sentence);
}

// A skill with a usable name and instructions within their limits.
function skillWithin(skill: unknown): boolean {
  if (!isRecord(skill)) return false;
  const { name, instructions } = skill;
  return !isBlank(name) && length(name) <= NAME_LIMIT && !isBlank(instructions) && length(instructions) <= TEXT_LIMIT;
}

const totalInstructions = (skills: unknown[]) =>
  skills.reduce<number>((sum, skill) => sum + length((skill as Record<string, unknown>)['instructions']), 0);

function checkedAgent(value: unknown, context: ControllerContext): Agent {
  const view = context.store.view();
  if (!isRecord(value) || value['id'] !== view.activeAgent.id) fail(ONLY_MIREL_SETTINGS);
  const { toolPacks: _t, dictationEnabled: _d, speechEnabled: _s, ...rest } = value as Agent;
  const agent: Agent = { ...rest, name: 'Mirel' };

  const instructions = agent['instructions'];
  if (typeof instructions !== 'string' || instructions.length > TEXT_LIMIT || longerThan(agent['memory'], TEXT_LIMIT))
    fail(CHECK_AGENT_LENGTHS);

  const installed = agent['installedSkills'];
  if (installed !== undefined) {
    const list = Array.isArray(installed) ? installed : [];
    if (
      !Array.isArray(installed) ||
      list.length > AGENT_SKILLS ||
      !list.every(skillWithin) ||
      totalInstructions(list) > TOTAL_LIMIT
    )
      fail(AGENT_SKILLS_LIMITS);
  }

  const models = view.snapshot.agentModels;
  const offers = (id: unknown, capability: string) =>
    models.some((model) => model.id === id && model.capabilities.includes(capability));
  if (isBlank(agent['model']) || !offers(agent['model'], 'chat')) fail(CHOOSE_CHAT_MODEL);

  const stored = context.store.state().workspace.agents.find((a) => a.id === agent.id) ?? {};
  const pairs: [string, string][] = [
    ['computerModel', 'computer'],
    ['imageModel', 'image'],
    ['videoModel', 'video'],
    ['speechModel', 'speech'],
    ['transcribeModel', 'transcribe'],
  ];
  for (const [field, capability] of pairs) {
    const id = agent[field];
    const empty = id === undefined || id === null || id === '';
    if (!empty && id !== (stored as Agent)[field] && !offers(id, capability)) fail(chooseModelFor(capability));
  }

  const speech = models.find((model) => model.id === agent['speechModel']);
  const voice = agent['voice'];
  if (speech && typeof voice === 'string' && voice !== '' && !(speech.voices ?? []).includes(voice))
    fail(CHOOSE_COMPATIBLE_VOICE);

  return { ...agent, name: String(agent['name']).trim(), voiceVersion: 1 };
}

function checkedSkills(value: unknown): Skill[] {
  const valid =
    Array.isArray(value) &&
    value.length <= SHARED_SKILLS &&
    value.every(
      (skill) =>
        skillWithin(skill) &&
        typeof skill.id === 'string' &&
        skill.id !== '' &&
        !skill.id.startsWith('builtin.') &&
        length(skill.description) <= 500 &&
        length(skill.author) <= 120 &&
        length(skill.version) <= 40,
    ) &&
    new Set(value.map((skill: Skill) => skill.id)).size === value.length &&
    totalInstructions(value) <= TOTAL_LIMIT;
  if (!valid) fail(SHARED_SKILLS_LIMITS);
  return value as Skill[];
}

function save(context: ControllerContext, workspace: Workspace): void {
  if (!context.saveWorkspace(workspace)) fail(COULD_NOT_SAVE);
}

export function handleAgentAction(action: AgentAction, context: ControllerContext): void {
  const workspace = context.store.state().workspace;
  if (action.type === 'delete-agent') {
    const snapshot = context.store.view().snapshot;
    fail(snapshot.pending || snapshot.modelOperation !== null ? WAIT_FOR_MODEL_OPERATION : MIREL_CANNOT_BE_DELETED);
  }
  if (action.type === 'save-skills') {
    save(context, { ...workspace, sharedSkills: checkedSkills(action.skills) });
    return;
  }
  const agent = checkedAgent(action.agent, context);
  save(context, { ...workspace, agents: workspace.agents.map((a) => (a.id === agent.id ? agent : a)) });
}

// The new access record is written first; its immediate "config" goes out
// before the regular one that the changed workspace causes, and is awaited.
export async function handleAccess(change: unknown, context: ControllerContext): Promise<void> {
  const { store, host } = context;
  const merged = mergeAccess(store.view().access, change);
  if (!merged.ok) fail(merged.error);
  const access = merged.value;
  const workspace = { ...store.state().workspace, access };
  // The storage's own message is the failure here.
  host.storage.setItem(WORKSPACE_KEY, JSON.stringify(storedWorkspace(workspace)));
  let sent: Promise<unknown> = Promise.resolve();
  store.batch(() => {
    store.set({ workspace });
    const last = store.view().config;
    const immediate = {
      ...last,
      globalAccess: access,
      agents: last.agents.map((agent) => ({
        ...agent,
        dictationEnabled: access.dictationEnabled,
        speechEnabled: access.speechEnabled,
      })),
    };
    sent = context.sendConfig(immediate);
  });
  await sent;
}

// Runs the download in the background; the menu has had its answer already
// and follows the download through "config".
export async function downloadModel(id: string, context: ControllerContext): Promise<void> {
  const { store, host } = context;
  const state = store.state();
  if (state.modelOperation !== null || state.pending !== null) return;
  const agentId = store.view().activeAgent.id;
  store.set({ modelOperation: id, modelProgress: null, runtimeError: '' });
  try {
    await host.invoke('download_model', { model: id });
    const workspace = store.state().workspace;
    store.set({
      workspace: { ...workspace, agents: workspace.agents.map((a) => (a.id === agentId ? { ...a, model: id } : a)) },
    });
  } catch (error) {
    store.set({ runtimeError: error instanceof Error ? error.message : String(error) });
  } finally {
    store.set({ modelOperation: null, modelProgress: null });
    await context.refreshModels();
  }
}
