// The agents' voice settings follow what the widget's voice engine reports:
// each agent takes over the widget's own stored settings once, and a local
// voice model that is no longer downloaded is cleared with the switches that
// needed it. Everything else of the voice bridge is the "voice" message
// (`sendVoice`) and the voice-state subscription of the controller.

import type { ControllerContext, ControllerView } from '../controller/index.ts';
import type { VoiceState } from '../config/index.ts';
import { dropRemoteModels, type Agent } from '../workspace/index.ts';

const LEGACY_FIELDS = ['transcribeModel', 'speechModel', 'voice', 'dictationEnabled', 'speechEnabled'];

const isRecord = (value: unknown): value is Record<string, unknown> =>
  typeof value === 'object' && value !== null && !Array.isArray(value);

// One agent as the voice state leaves it.
export function adjustAgent(agent: Agent, voice: VoiceState): Agent {
  let adjusted: Agent = { ...agent };
  if (adjusted['voiceVersion'] !== 1) {
    const legacy = isRecord(voice['legacy']) ? voice['legacy'] : {};
    for (const field of LEGACY_FIELDS) {
      if (legacy[field] !== undefined) adjusted[field] = legacy[field];
    }
    adjusted['voiceVersion'] = 1;
  }
  const downloaded = Array.isArray(voice['downloaded']) ? voice['downloaded'] : [];
  const missing = (field: string) => {
    const id = adjusted[field];
    return typeof id === 'string' && id.startsWith('local:') && !downloaded.includes(id);
  };
  const speechMissing = missing('speechModel');
  const transcriptionMissing = missing('transcribeModel');
  if (speechMissing) adjusted = { ...adjusted, speechModel: '', voice: '', speechEnabled: false };
  if (transcriptionMissing) adjusted = { ...adjusted, transcribeModel: '', dictationEnabled: false, speechEnabled: false };
  const dropped = dropRemoteModels(adjusted);
  return JSON.stringify(dropped) !== JSON.stringify(adjusted) ? dropped : adjusted;
}

// Runs for every new voice state; applied to the workspace as it is now.
export function adjustVoiceSettings(view: ControllerView, context: ControllerContext): void {
  const voice = view.voiceState;
  if (voice === null) return;
  const workspace = context.store.state().workspace;
  let changed = false;
  const agents = workspace.agents.map((agent) => {
    const adjusted = adjustAgent(agent, voice);
    if (JSON.stringify(adjusted) === JSON.stringify(agent)) return agent;
    changed = true;
    return adjusted;
  });
  // An unchanged list keeps the same workspace record: nothing is written or sent.
  if (changed) context.store.set({ workspace: { ...workspace, agents } });
}
