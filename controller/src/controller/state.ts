// The controller's state, its derived view and the latest values that the
// long-lived handlers read (they are made once, so they never capture state).

import { effectiveAccess, type Access } from '../access/index.ts';
import {
  agentModelsOf,
  buildConfig,
  type AgentModel,
  type ConfigMessage,
  type VoiceState,
  type WidgetAgent,
} from '../config/index.ts';
import { usableModels, type RuntimeListing, type RuntimeState } from '../runtime/index.ts';
import { activeAgent, type Agent, type Skill, type Workspace } from '../workspace/index.ts';

export interface ControllerState {
  voiceState: VoiceState | null;
  workspace: Workspace;
  updateInfo: unknown;
  // Not an input of any reaction: read when a timed check falls.
  updating: boolean;
  runtime: RuntimeListing | null;
  runtimeError: string;
  modelOperation: string | null;
  modelProgress: unknown;
  installedModels: string[];
  runtimeState: RuntimeState;
  pending: string | null;
  storageError: string;
}

// `listing`: the one the page before this one in the run had, if any; the
// refresh at start asks again either way.
export function initialState(workspace: Workspace, listing: RuntimeListing | null = null): ControllerState {
  return {
    voiceState: null,
    workspace,
    updateInfo: null,
    updating: false,
    runtime: listing,
    runtimeError: '',
    modelOperation: null,
    modelProgress: null,
    installedModels: usableModels(listing).map((model) => model.id),
    runtimeState: 'loading',
    pending: null,
    storageError: '',
  };
}

// What the menu handler reads of the state.
export interface Snapshot {
  access: Access;
  sharedSkills: Skill[];
  runtime: RuntimeListing | null;
  modelOperation: string | null;
  pending: boolean;
  agentModels: AgentModel[];
}

export interface ControllerView extends ControllerState {
  activeAgent: Agent;
  access: Access;
  agentModels: AgentModel[];
  snapshot: Snapshot;
  widgetAgents: WidgetAgent[];
  config: ConfigMessage;
}

export function deriveView(state: ControllerState): ControllerView {
  const agent = { ...activeAgent(state.workspace), name: 'Mirel' };
  const access = effectiveAccess(state.workspace);
  const agentModels = agentModelsOf(usableModels(state.runtime));
  const config = buildConfig({ ...state, access, agent, agentModels });
  return {
    ...state,
    activeAgent: agent,
    access,
    agentModels,
    snapshot: {
      access,
      sharedSkills: state.workspace.sharedSkills,
      runtime: state.runtime,
      modelOperation: state.modelOperation,
      pending: state.pending !== null,
      agentModels,
    },
    widgetAgents: config.agents,
    config,
  };
}

// A change of any of these sends a new "config" message; a replacement counts
// even when the content is equal.
export function configInputs(view: ControllerView): readonly unknown[] {
  const w = view.workspace;
  return [
    view.voiceState,
    view.updateInfo,
    view.pending,
    view.modelOperation,
    view.modelProgress,
    view.runtimeError,
    w.chats,
    w.agents,
    w.sharedSkills,
    w.selected,
    w.access,
    w.onboardingComplete,
    view.installedModels,
    view.runtimeState,
    view.runtime,
    view.voiceState?.['downloaded'],
  ];
}
