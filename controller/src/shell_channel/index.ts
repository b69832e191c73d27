// The desktop shell's transport over its web channel. The shell publishes
// one object, "shell", that speaks the page bridge's JSON lines: the page
// posts {"id","invoke","args"} and hears {"id","resolve"} or
// {"id","reject"} for each call, and {"event","payload"} for each event it
// listens to. Listening is itself a command of the shell's event plug-in, so
// the shell sends only the events someone listens to.

import type { ShellTransport, Unlisten } from '../host/index.ts';

// The channel's proxy of the shell's object.
export interface ShellObject {
  post(line: string): void;
  message: { connect(handler: (line: string) => void): void };
}

interface Pending {
  resolve: (value: unknown) => void;
  reject: (reason: unknown) => void;
}

interface Listener {
  event: string;
  handler: (payload: unknown) => void;
}

export const LISTEN = 'plugin:event|listen';
export const UNLISTEN = 'plugin:event|unlisten';

// A transport usable at once: calls made before the channel is open wait
// for it.
export function channelTransport(shell: Promise<ShellObject>): ShellTransport {
  let nextId = 1;
  const pending = new Map<number, Pending>();
  const listeners = new Map<number, Listener>();

  const ready = shell.then((object) => {
    object.message.connect((line) => {
      const message = JSON.parse(line) as Record<string, unknown>;
      if (typeof message['event'] === 'string') {
        for (const listener of [...listeners.values()]) {
          if (listener.event === message['event']) listener.handler(message['payload']);
        }
        return;
      }
      const call = pending.get(message['id'] as number);
      if (!call) return;
      pending.delete(message['id'] as number);
      if ('reject' in message) call.reject(message['reject']);
      else call.resolve(message['resolve']);
    });
    return object;
  });

  const invoke = (command: string, args: Record<string, unknown>) =>
    ready.then(
      (object) =>
        new Promise<unknown>((resolve, reject) => {
          const id = nextId++;
          pending.set(id, { resolve, reject });
          object.post(JSON.stringify({ id, invoke: command, args }));
        }),
    );

  const listen = async (event: string, handler: (payload: unknown) => void): Promise<Unlisten> => {
    const id = nextId++;
    // In place before the shell starts sending, so no event is missed
    // between its answer and ours.
    listeners.set(id, { event, handler });
    try {
      await invoke(LISTEN, { event, handler: id });
    } catch (error) {
      listeners.delete(id);
      throw error;
    }
    return () => {
      if (!listeners.delete(id)) return;
      invoke(UNLISTEN, { event, eventId: id }).catch(() => {});
    };
  };

  return { invoke, listen };
}

// The shell's object, once the channel over `transport` is open.
export function openShell(
  QWebChannel: new (transport: unknown, ready: (channel: { objects: Record<string, unknown> }) => void) => unknown,
  transport: unknown,
): Promise<ShellObject> {
  return new Promise((resolve) => {
    new QWebChannel(transport, (channel) => resolve(channel.objects['shell'] as ShellObject));
  });
}
