// The "config" message: the widget's and the menu's only source of agents,
// models, access switches and the offered update. It is rebuilt from the
// controller's state after every change; nothing of it is stored.

import type { Access } from '../access/index.ts';
import type { ModelEntry, RuntimeListing, RuntimeState } from '../runtime/index.ts';
import type { Agent } from '../workspace/index.ts';

export const MODEL_HUB = 'https://huggingface.co';
export const NO_MODEL_SOURCE = 'Download Intelligence to get started';

export type VoiceState = Record<string, unknown>;

// An installed model as agents may use it.
export interface AgentModel {
  id: string;
  name: string | undefined;
  source: 'Local';
  capabilities: string[];
  voices: string[] | undefined;
}

export interface ConfigInputs {
  voiceState: VoiceState | null;
  updateInfo: unknown;
  pending: string | null;
  modelOperation: string | null;
  modelProgress: unknown;
  runtimeError: string;
  runtime: RuntimeListing | null;
  installedModels: readonly string[];
  runtimeState: RuntimeState;
  access: Access;
  // The active agent, named "Mirel".
  agent: Agent;
  agentModels: readonly AgentModel[];
}

export type ConfigMessage = Record<string, unknown> & { type: 'config'; agents: WidgetAgent[] };

export interface WidgetAgent {
  id: string;
  name: string;
  source: string;
  model: string;
  contextLimit: number;
  available: boolean;
  computerModel: string;
  speechModel: string;
  transcribeModel: string;
  voice: string;
  speechLanguage: string;
  dictationEnabled: boolean;
  speechEnabled: boolean;
}

const capabilitiesOf = (model: ModelEntry) => model.capabilities ?? ['chat'];
const text = (value: unknown) => (typeof value === 'string' ? value : '');

export function agentModelsOf(usable: readonly ModelEntry[]): AgentModel[] {
  return usable.map((model) => ({
    id: model.id,
    name: model.name,
    source: 'Local',
    capabilities: capabilitiesOf(model),
    voices: model.voices,
  }));
}

// Decimal units with one decimal, in the largest unit that shows at least
// a tenth of it: a small model reads "0.5 MB", never "0.0 GB".
function sizeText(bytes: unknown): string | undefined {
  if (typeof bytes !== 'number') return undefined;
  const units: [number, string][] = [
    [1_000_000_000, 'GB'],
    [1_000_000, 'MB'],
  ];
  for (const [unit, name] of units) {
    if (bytes >= unit / 10) return `${(bytes / unit).toFixed(1)} ${name}`;
  }
  return `${(bytes / 1000).toFixed(1)} KB`;
}

const hubPage = (id: string) => `${MODEL_HUB}/${id}`;

export function widgetAgent(inputs: ConfigInputs): WidgetAgent {
  const { agent, installedModels, runtime, agentModels, access } = inputs;
  const model = text(agent['model']) || installedModels[0] || '';
  const listed = runtime?.models.find((entry) => entry.id === model);
  const available = installedModels.includes(model) && inputs.runtimeState === 'online';
  // Only installed models with the capability can be the agent's model for it.
  const capable = (field: string, capability: string) => {
    const id = text(agent[field]);
    return agentModels.some((m) => m.id === id && m.capabilities.includes(capability)) ? id : '';
  };
  return {
    id: agent.id,
    name: 'Mirel',
    source: available ? (listed?.name ?? model) : NO_MODEL_SOURCE,
    model,
    contextLimit: typeof listed?.contextSize === 'number' ? listed.contextSize : 0,
    available,
    computerModel: capable('computerModel', 'computer'),
    speechModel: capable('speechModel', 'speech'),
    transcribeModel: capable('transcribeModel', 'transcribe'),
    voice: text(agent['voice']),
    speechLanguage: text(agent['speechLanguage']) || 'auto',
    dictationEnabled: access.dictationEnabled,
    speechEnabled: access.speechEnabled,
  };
}

// The widget reports "downloadModel" as an empty text while no download runs;
// absent, null and empty all mean that no speech model is downloading.
function voiceDownloadOf(voice: VoiceState | null): string | null {
  const id = voice?.['downloadModel'];
  return typeof id === 'string' && id !== '' ? id : null;
}

function voiceProgress(voice: VoiceState | null, download: string | null): unknown {
  if (!voice || download === null) return null;
  const fraction = voice['downloadFraction'];
  const known = fraction !== undefined && fraction !== null;
  return { model: download, completed: known ? fraction : 0, total: known ? 1 : 0 };
}

export function buildConfig(inputs: ConfigInputs): ConfigMessage {
  const voice = inputs.voiceState;
  const voiceDownload = voiceDownloadOf(voice);
  const listing = inputs.runtime?.models ?? [];
  const { memory: _memory, ...storedAgent } = inputs.agent;
  return {
    type: 'config',
    menuUpdate: inputs.updateInfo ?? null,
    menuModelOperation: inputs.modelOperation ?? voiceDownload,
    menuModelProgress: inputs.modelProgress ?? voiceProgress(voice, voiceDownload),
    menuModelError: inputs.runtimeError || text(voice?.['error']),
    menuRecommendedModels: listing
      .filter((m) => m.compatible === true && m.recommended !== false && m.installed !== true)
      .map((m) => ({
        id: m.id,
        name: m.name,
        capabilities: capabilitiesOf(m),
        canDownload: m.canDownload,
        bestMatch: m.bestMatch,
        recommendationReason: m.recommendationReason,
        size: sizeText(m.downloadBytes),
        url: hubPage(m.id),
      })),
    previewActive: voice?.['previewActive'] === true,
    menuRuntimeBusy:
      inputs.pending !== null ||
      inputs.modelOperation !== null ||
      voiceDownload !== null ||
      voice?.['loading'] === true ||
      voice?.['active'] === true,
    menuAgents: [{ ...storedAgent, name: 'Mirel' }],
    menuSkills: [],
    globalAccess: inputs.access,
    agents: [widgetAgent(inputs)],
    defaultAgent: inputs.agent.id,
    onboardingComplete: inputs.agentModels.some((m) => m.capabilities.includes('chat')),
    menuModels: inputs.agentModels.map((m) => {
      const listed = listing.find((entry) => entry.id === m.id);
      return {
        id: m.id,
        name: m.name,
        capabilities: m.capabilities,
        voices: m.voices ?? [],
        contextSize: listed?.contextSize,
        contextSizes: listed?.contextSizes,
        loaded: listed?.loaded,
        size: sizeText(listed?.downloadBytes),
        url: hubPage(m.id),
      };
    }),
  };
}

