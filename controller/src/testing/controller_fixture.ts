// A controller with the page's own handlers on a fake host whose listen
// calls have completed, for the tests of prompts, menu actions and voice.
// Real timers: the menu queue waits one zero-delay turn after each answer,
// and `flush` lets those turns pass.

import type { TestContext } from 'node:test';

import { startController } from '../controller/index.ts';
import { controllerHandlers } from '../handlers/index.ts';
import { FakeHost, settle } from './fake_host.ts';

export const OMNI = 'LiquidAI/LFM3-Omni-2B-GGUF';
export const KOKORO = 'local:kokoro';
export const LISTING = {
  supported: true,
  models: [
    {
      id: OMNI,
      name: 'LFM3 Omni',
      installed: true,
      compatible: true,
      capabilities: ['chat', 'speech', 'transcribe'],
      voices: ['lena', 'omar'],
      contextSize: 8192,
    },
    { id: 'small/model', name: 'Small', installed: false, compatible: true, downloadBytes: 1_610_612_736 },
    { id: 'huge/model', name: 'Huge', installed: false, compatible: false },
  ],
};

// Each queued menu action ends one timer turn after its answer, so a queue
// of actions needs as many turns.
export async function flush(turns = 12): Promise<void> {
  for (let i = 0; i < turns; i++) {
    await settle();
    await new Promise((resolve) => setTimeout(resolve, 0));
  }
}

export async function startPage(
  t: TestContext,
  options: { listing?: unknown; stored?: string; now?: () => number; before?: (host: FakeHost) => void } = {},
) {
  const host = new FakeHost();
  host.answers.set('runtime_status', () => options.listing ?? LISTING);
  if (options.stored !== undefined) host.stored.set('mirel.workspace.v1', options.stored);
  options.before?.(host);
  const controller = startController(host, controllerHandlers(options.now));
  t.after(() => controller.stop());
  host.completeListens();
  await flush();
  return { host, controller, store: controller.store };
}
