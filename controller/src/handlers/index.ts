// The work behind the controller's subscriptions, as the page runs it: menu
// actions, prompts with their tab sessions, context usage and the voice
// settings. Each call makes a fresh set with its own "responding" flag and
// menu queue.

import type { Handlers } from '../controller/index.ts';
import { createMenuHandler } from '../menu/index.ts';
import { createSessionHandlers } from '../sessions/index.ts';
import { adjustVoiceSettings } from '../voice_bridge/index.ts';

export function controllerHandlers(now: () => number = Date.now): Handlers {
  const sessions = createSessionHandlers(now);
  return {
    voiceSettings: adjustVoiceSettings,
    menuAction: createMenuHandler(),
    contextUsage: sessions.contextUsage,
    prompt: sessions.prompt,
    closeTab: sessions.closeTab,
  };
}
