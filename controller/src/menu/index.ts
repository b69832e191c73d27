// The menu's actions: every "menu-action" is answered with exactly one
// "menu-result". Five operations that may wait long on the user (sign-in,
// file panels) run at once; all others, unknown names included, run one
// after another in arrival order, so a queued action sees the changes of
// the ones before it.

import type { ControllerContext } from '../controller/index.ts';
import type { NotchMessage } from '../controller_types/index.ts';
import { failureText, usableModels } from '../runtime/index.ts';
import {
  INVALID_PERMISSION,
  MODEL_NOT_DOWNLOADABLE,
  SKILL_GONE,
  STOP_VOICE_BEFORE_DELETE,
  UNKNOWN_MENU_ACTION,
  UPDATE_ALREADY_RUNNING,
  WAIT_FOR_REQUEST,
} from '../sentences/index.ts';
import { parseSkill, serializeSkill } from '../skill_file/index.ts';
import { skillsWithBuiltIns, type Skill } from '../workspace/index.ts';
import { downloadModel, handleAccess, handleAgentAction } from './agent_actions.ts';
import type { VoiceState } from '../config/index.ts';
import type { Snapshot } from '../controller/state.ts';

const IMMEDIATE = new Set(['connect', 'cancel-connect', 'import-skill', 'export-skill', 'services']);

// What an action reads once, when it starts (not when it arrived).
interface Latest {
  voiceState: VoiceState | null;
  snapshot: Snapshot;
}

type Operation = (value: unknown, latest: Latest, context: ControllerContext) => Promise<unknown>;

const isRecord = (value: unknown): value is Record<string, unknown> =>
  typeof value === 'object' && value !== null && !Array.isArray(value);

function fail(sentence: string): never {
  throw new Error(sentence);
}

const busy = ({ snapshot }: Latest) => snapshot.pending || snapshot.modelOperation !== null;

const invoke = (context: ControllerContext, command: string, args?: Record<string, unknown>) =>
  context.host.invoke(command, args);

// Afterwards, also on failure, the operation is over and the listing is read
// again (a model that was loaded, unloaded or removed changes it).
async function modelOperation(context: ControllerContext, model: unknown, work: () => Promise<unknown>) {
  context.store.set({ modelOperation: typeof model === 'string' ? model : String(model) });
  try {
    await work();
  } finally {
    context.store.set({ modelOperation: null });
    await context.refreshModels();
  }
  return null;
}

export function permissionRecord(access: Snapshot['access'], voice: VoiceState | null, screenGranted: boolean) {
  const micGranted = voice?.['microphonePermission'] === 'granted';
  return {
    microphoneEnabled: access.speechEnabled === true && micGranted,
    micGranted,
    screenGranted,
    dictationEnabled: access.dictationEnabled === true && micGranted,
    speechEnabled: access.speechEnabled === true && micGranted,
    screenEnabled: access.screenEnabled === true && screenGranted,
    accessibility: voice?.['accessibilityPermission'] === true,
    requesting: voice?.['requestingPermission'] === true,
  };
}

async function togglePermission(value: unknown, latest: Latest, context: ControllerContext) {
  const voice = latest.voiceState;
  const key = isRecord(value) ? value['key'] : undefined;
  const enabled = isRecord(value) ? value['enabled'] : undefined;
  if (key === 'accessibility') {
    await context.sendVoice(
      voice?.['accessibilityPermission'] === true ? 'accessibility-settings' : 'accessibility-permission',
    );
    return null;
  }
  if ((key !== 'microphoneEnabled' && key !== 'screenEnabled') || typeof enabled !== 'boolean')
    fail(INVALID_PERMISSION);
  await handleAccess(
    key === 'microphoneEnabled' ? { dictationEnabled: enabled, speechEnabled: enabled } : { screenEnabled: enabled },
    context,
  );
  if (!enabled) return null;
  if (key === 'screenEnabled') {
    if ((await invoke(context, 'screen_permission', { request: true })) === false) await context.sendVoice('screen-settings');
  } else if (voice?.['microphonePermission'] !== 'granted') {
    await context.sendVoice(voice?.['microphonePermission'] === 'denied' ? 'microphone-settings' : 'request-permission');
  }
  return null;
}

const operations: Record<string, Operation> = {
  'save-agent': async (value, _latest, context) => {
    handleAgentAction({ type: 'save-agent', agent: value }, context);
    return null;
  },
  'delete-agent': async (value, _latest, context) => {
    handleAgentAction({ type: 'delete-agent', id: value }, context);
    return null;
  },
  'save-skill': async (value, { snapshot }, context) => {
    const id = isRecord(value) ? value['id'] : undefined;
    const skills = [...snapshot.sharedSkills.filter((skill) => skill.id !== id), value];
    handleAgentAction({ type: 'save-skills', skills }, context);
    return null;
  },
  'delete-skill': async (value, { snapshot }, context) => {
    handleAgentAction({ type: 'save-skills', skills: snapshot.sharedSkills.filter((skill) => skill.id !== value) }, context);
    return null;
  },
  access: async (value, _latest, context) => {
    await handleAccess(value, context);
    return null;
  },
  permissions: async (_value, latest, context) => {
    await context.sendVoice('status');
    const screenGranted = (await invoke(context, 'screen_permission', { request: false })) === true;
    return permissionRecord(latest.snapshot.access, latest.voiceState, screenGranted);
  },
  'permission-toggle': togglePermission,
  'download-model': async (value, latest, context) => {
    if (busy(latest)) fail(WAIT_FOR_REQUEST);
    const offered = latest.snapshot.runtime?.models.some(
      (model) => model.id === value && model.compatible === true && model.installed !== true,
    );
    if (!offered) fail(MODEL_NOT_DOWNLOADABLE);
    void downloadModel(value as string, context).catch((error) =>
      context.host.console.error('download:', failureText(error)),
    );
    return null;
  },
  'model-status': async (_value, _latest, context) => {
    try {
      const listing = await context.fetchRuntimeStatus();
      // The runtime state follows too: after a failed refresh it would
      // otherwise stay offline, and every prompt refused, until a model
      // operation or a restart. The first failure's text stays.
      context.store.set({
        runtime: listing,
        installedModels: usableModels(listing).map((model) => model.id),
        runtimeState: listing.supported === true ? 'online' : 'offline',
      });
      return listing;
    } catch {
      return null;
    }
  },
  'configure-model': async (value, latest, context) => {
    if (busy(latest)) fail(WAIT_FOR_REQUEST);
    const request = isRecord(value) ? value : {};
    return modelOperation(context, request['model'], () =>
      invoke(context, 'configure_model', {
        model: request['model'],
        contextSize: request['contextSize'] ?? null,
        load: request['load'] === true,
      }),
    );
  },
  'delete-model': async (value, latest, context) => {
    if (busy(latest)) fail(WAIT_FOR_REQUEST);
    if (typeof value === 'string' && value.startsWith('local:')) {
      const voice = latest.voiceState;
      if (voice?.['active'] === true || voice?.['loading'] === true || voice?.['previewActive'] === true)
        fail(STOP_VOICE_BEFORE_DELETE);
      await context.sendVoice('remove-model', { modelId: value });
      return null;
    }
    return modelOperation(context, value, () => invoke(context, 'remove_model', { model: value }));
  },
  'check-update': async (_value, _latest, context) => {
    if (context.store.state().updating) fail(UPDATE_ALREADY_RUNNING);
    const info = await invoke(context, 'update_check');
    context.store.set({ updateInfo: info });
    return info;
  },
  'install-update': async (_value, _latest, context) => {
    if (context.store.state().updating) fail(UPDATE_ALREADY_RUNNING);
    context.store.set({ updating: true });
    try {
      await invoke(context, 'update_download');
      await invoke(context, 'update_install');
    } finally {
      context.store.set({ updating: false });
    }
    return null;
  },
  services: async (_value, _latest, context) => invoke(context, 'google_status'),
  'preview-voice': async (value, _latest, context) => {
    const request = isRecord(value) ? value : {};
    await context.sendVoice('preview-agent', { speechModel: request['speechModel'], voice: request['voice'] });
    return null;
  },
  'stop-preview': async (_value, _latest, context) => {
    await context.sendVoice('stop-preview');
    return null;
  },
  connect: async (value, _latest, context) => {
    await invoke(context, 'google_connect', { service: value });
    return invoke(context, 'google_status');
  },
  disconnect: async (value, _latest, context) => {
    await invoke(context, 'google_disconnect', { service: value });
    return invoke(context, 'google_status');
  },
  'cancel-connect': async (_value, _latest, context) => {
    await invoke(context, 'google_cancel');
    return null;
  },
  'import-skill': async (_value, _latest, context) => {
    const file = await invoke(context, 'import_skill');
    if (!isRecord(file)) return null;
    const parsed = parseSkill(String(file['content'] ?? ''), String(file['name'] ?? ''));
    if (!parsed.ok) fail(parsed.error);
    return { id: context.host.uuid(), ...parsed.value };
  },
  'export-skill': async (value, { snapshot }, context) => {
    const skill: Skill | undefined = skillsWithBuiltIns(snapshot.sharedSkills).find((s) => s.id === value);
    if (!skill) fail(SKILL_GONE);
    return invoke(context, 'export_skill', { content: serializeSkill(skill) });
  },
};

// Resolves after one turn of the page's event loop.
const nextTurn = (context: ControllerContext) =>
  new Promise<void>((resolve) => context.host.timers.setTimeout(resolve, 0));

export interface MenuHandler {
  (message: NotchMessage, context: ControllerContext): Promise<void>;
}

export function createMenuHandler(): MenuHandler {
  // The tail of the queue: the job queued last, settled either way.
  let queue: Promise<void> = Promise.resolve();

  const runJob = async (message: NotchMessage, context: ControllerContext) => {
    const view = context.store.view();
    const latest: Latest = { voiceState: view.voiceState, snapshot: view.snapshot };
    const operation = typeof message['operation'] === 'string' ? operations[message['operation']] : undefined;
    const result = (data: unknown, error?: string) => {
      const answer: NotchMessage = { type: 'menu-result' };
      if (message['id'] !== undefined) answer['id'] = message['id'];
      answer['data'] = data;
      if (error !== undefined) answer['error'] = error;
      return context.host.invoke('notch_message', { message: answer });
    };
    try {
      if (!operation || !Object.hasOwn(operations, message['operation'] as string)) fail(UNKNOWN_MENU_ACTION);
      const data = await operation(message['value'] ?? null, latest, context);
      await result(data ?? null);
    } catch (error) {
      try {
        await result(null, failureText(error));
      } catch {
        // Neither answer could be sent: the menu gives up on its own.
      }
    }
    await nextTurn(context);
  };

  return (message, context) => {
    if (IMMEDIATE.has(message['operation'] as string)) return runJob(message, context);
    const job = queue.then(() => runJob(message, context));
    queue = job.catch(() => {});
    return job;
  };
}
