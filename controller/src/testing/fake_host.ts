// A host for the tests: records every command, listen call, removal, storage
// write and console line in one log, answers commands from a table the test
// can change, and completes listen calls only when the test says so.

import type { Host, Unlisten } from '../host/index.ts';

type Answer = (args: Record<string, unknown>) => unknown;

interface Listener {
  event: string;
  handler: (payload: unknown) => void;
  active: boolean;
}

interface PendingListen {
  listener: Listener;
  resolve: (stop: Unlisten) => void;
}

// What the back end answers when a test sets nothing else: an update check
// finds no update, everything else resolves with null.
export const NO_UPDATE = { currentVersion: '0.2.0', version: null, notes: null, ready: false };

function describeInvoke(command: string, args: Record<string, unknown>): string {
  if (command === 'notch_message') {
    const message = (args['message'] ?? {}) as Record<string, unknown>;
    const action = typeof message['action'] === 'string' ? `:${message['action']}` : '';
    return `notch_message ${String(message['type'])}${action}`;
  }
  return Object.keys(args).length > 0 ? `${command} ${JSON.stringify(args)}` : command;
}

export class FakeHost implements Host {
  readonly log: string[] = [];
  readonly calls: { command: string; args: Record<string, unknown> }[] = [];
  readonly stored = new Map<string, string>();
  // The window's session storage: what a page before this one in the run kept.
  readonly sessionStored = new Map<string, string>();
  readonly answers = new Map<string, Answer>([['update_check', () => NO_UPDATE]]);
  failWrites = false;
  private listeners: Listener[] = [];
  private pending: PendingListen[] = [];
  private nextId = 0;

  constructor(readonly inShell = true) {}

  invoke(command: string, args: Record<string, unknown> = {}): Promise<unknown> {
    this.log.push(describeInvoke(command, args));
    this.calls.push({ command, args });
    const answer = this.answers.get(command);
    try {
      return Promise.resolve(answer ? answer(args) : null);
    } catch (error) {
      return Promise.reject(error);
    }
  }

  listen(event: string, handler: (payload: unknown) => void): Promise<Unlisten> {
    this.log.push(`listen ${event}`);
    const listener: Listener = { event, handler, active: false };
    return new Promise((resolve) => this.pending.push({ listener, resolve }));
  }

  // Completes every listen call made so far, in the order they were made.
  completeListens(): void {
    const pending = this.pending;
    this.pending = [];
    for (const { listener, resolve } of pending) {
      listener.active = true;
      this.listeners.push(listener);
      resolve(() => {
        if (!listener.active) return;
        listener.active = false;
        this.listeners = this.listeners.filter((l) => l !== listener);
        this.log.push(`unlisten ${listener.event}`);
      });
    }
  }

  get pendingListens(): number {
    return this.pending.length;
  }

  listening(event: string): number {
    return this.listeners.filter((l) => l.event === event).length;
  }

  emit(event: string, payload: unknown): void {
    for (const listener of [...this.listeners]) {
      if (listener.active && listener.event === event) listener.handler(payload);
    }
  }

  // The commands made with these names, with their arguments.
  invoked(command: string): Record<string, unknown>[] {
    return this.calls.filter((c) => c.command === command).map((c) => c.args);
  }

  // The messages sent to the widget of one type.
  sent(type: string): Record<string, unknown>[] {
    return this.invoked('notch_message')
      .map((args) => args['message'] as Record<string, unknown>)
      .filter((message) => message['type'] === type);
  }

  storage = {
    getItem: (key: string) => this.stored.get(key) ?? null,
    setItem: (key: string, value: string) => {
      this.log.push(`storage ${key}`);
      if (this.failWrites) throw new Error('QuotaExceededError');
      this.stored.set(key, value);
    },
  };

  session = {
    getItem: (key: string) => this.sessionStored.get(key) ?? null,
    setItem: (key: string, value: string) => {
      this.log.push(`session ${key}`);
      this.sessionStored.set(key, value);
    },
  };

  // Through the global timers, so that node:test's mock.timers drive them.
  timers = {
    setTimeout: (callback: () => void, ms: number) => setTimeout(callback, ms),
    setInterval: (callback: () => void, ms: number) => setInterval(callback, ms),
    clear: (id: unknown) => {
      clearTimeout(id as ReturnType<typeof setTimeout>);
      clearInterval(id as ReturnType<typeof setInterval>);
    },
  };

  uuid(): string {
    this.nextId++;
    return `00000000-0000-4000-8000-${String(this.nextId).padStart(12, '0')}`;
  }

  console = {
    error: (...values: unknown[]) => this.log.push(`console.error ${values.map(String).join(' ')}`),
    warn: (...values: unknown[]) => this.log.push(`console.warn ${values.map(String).join(' ')}`),
  };
}

// Lets every promise callback queued so far run.
export async function settle(): Promise<void> {
  for (let i = 0; i < 10; i++) await Promise.resolve();
}
