// The controller page's own time per prompt, with a host that answers every
// command at once: from the prompt event to the `chat` call, and from the
// `chat` answer to the "reply" send. Every prompt goes to one tab, so from
// the third on each turn also folds older messages into notes.
// Run from controller/: node --import tsx ../bench/controller_prompt.mts [prompts]
// Goal: median of each at most 1 ms.

import { spawnSync } from 'node:child_process';
import { performance } from 'node:perf_hooks';
import { fileURLToPath } from 'node:url';

import { startController } from '../controller/src/controller/index.ts';
import { controllerHandlers } from '../controller/src/handlers/index.ts';
import type { Host } from '../controller/src/host/index.ts';

const OMNI = 'LiquidAI/LFM3-Omni-2B-GGUF';
const LISTING = {
  supported: true,
  models: [{ id: OMNI, name: 'LFM3 Omni', installed: true, compatible: true, capabilities: ['chat'], contextSize: 8192 }],
};

const prompts = Number(process.argv[2] ?? 2000);
const toChat: number[] = [];
const toReply: number[] = [];
let promptAt = 0;
let chatAnsweredAt = 0;
let replied: () => void = () => {};

const listeners = new Map<string, ((payload: unknown) => void)[]>();
const stored = new Map<string, string>();
const host: Host = {
  inShell: true,
  invoke(command, args = {}) {
    if (command === 'chat') {
      toChat.push(performance.now() - promptAt);
      chatAnsweredAt = performance.now();
      return Promise.resolve('The answer, in a sentence of ordinary length for a chat reply.');
    }
    if (command === 'notch_message' && (args['message'] as { type?: string }).type === 'reply') {
      toReply.push(performance.now() - chatAnsweredAt);
      replied();
    }
    if (command === 'runtime_status') return Promise.resolve(LISTING);
    if (command === 'summarize_conversation') return Promise.resolve('The user asked a few questions.');
    return Promise.resolve(null);
  },
  listen(event, handler) {
    listeners.set(event, [...(listeners.get(event) ?? []), handler]);
    return Promise.resolve(() => {});
  },
  storage: { getItem: (key) => stored.get(key) ?? null, setItem: (key, value) => void stored.set(key, value) },
  timers: {
    setTimeout: (callback, ms) => setTimeout(callback, ms),
    setInterval: (callback, ms) => setInterval(callback, ms),
    clear: (id) => clearTimeout(id as ReturnType<typeof setTimeout>),
  },
  uuid: () => '00000000-0000-4000-8000-000000000000',
  console: { error: (...values) => console.error(...values), warn: (...values) => console.warn(...values) },
};

const median = (values: number[]) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)]!;
};

const controller = startController(host, controllerHandlers());
await new Promise((resolve) => setTimeout(resolve, 10));
for (let i = 0; i < prompts; i++) {
  const done = new Promise<void>((resolve) => (replied = resolve));
  promptAt = performance.now();
  for (const deliver of listeners.get('notch-event') ?? [])
    deliver({ type: 'prompt', id: `P${i}`, tabId: 'T1', agentId: 'everyday', text: `Question number ${i}?` });
  await done;
  // The turn clears its flags after the reply is sent.
  await new Promise((resolve) => setImmediate(resolve));
}
controller.stop();

const warm = (values: number[]) => values.slice(Math.min(100, Math.floor(values.length / 10)));
console.log(`prompts: ${prompts}`);
// Held to the goals by goals.py, which prints and records each figure as
// every other benchmark's is; it exits with 1 when the figure falls short.
const atMost = (figure: string, value: number, goal: number) => {
  const goals = fileURLToPath(new URL('goals.py', import.meta.url));
  const held = spawnSync('python3', [goals, 'at-most', figure, String(value), String(goal), 'ms'], { stdio: 'inherit' });
  if (held.status !== 0) process.exitCode = 1;
};
atMost("the page's prompt event to its chat call, median", median(warm(toChat)), 1);
atMost("the page's chat answer to its reply send, median", median(warm(toReply)), 1);
