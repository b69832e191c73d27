// Everything the controller asks of the world, in one interface, so that the
// page runs the same against the desktop shell, an ordinary browser and the
// fakes of the tests.

import { OPEN_DESKTOP_APP } from '../sentences/index.ts';

export type Unlisten = () => void;
export type TimerId = unknown;

export interface Host {
  // False in an ordinary browser: the page then subscribes to nothing, sends
  // nothing and starts no timer.
  readonly inShell: boolean;
  // A shell command; rejects with the back end's sentence.
  invoke(command: string, args?: Record<string, unknown>): Promise<unknown>;
  // A shell event; completes with the function that removes the listener.
  listen(event: string, handler: (payload: unknown) => void): Promise<Unlisten>;
  storage: {
    getItem(key: string): string | null;
    setItem(key: string, value: string): void;
  };
  // Storage that lives as long as the page's window: a page loaded again in
  // the same run finds what the page before it kept there.
  session: Host['storage'];
  timers: {
    setTimeout(callback: () => void, ms: number): TimerId;
    setInterval(callback: () => void, ms: number): TimerId;
    clear(id: TimerId): void;
  };
  uuid(): string;
  console: {
    error(...values: unknown[]): void;
    warn(...values: unknown[]): void;
  };
}

// What the desktop shell's web host installs in the page before our script
// runs: commands carry the window label, events arrive by name.
export interface ShellTransport {
  invoke(command: string, args: Record<string, unknown>): Promise<unknown>;
  listen(event: string, handler: (payload: unknown) => void): Promise<Unlisten>;
}

export interface BrowserGlobals {
  localStorage: Host['storage'];
  sessionStorage: Host['storage'];
  crypto: { randomUUID(): string };
  console: Host['console'];
}

function timersOf(): Host['timers'] {
  return {
    setTimeout: (callback, ms) => globalThis.setTimeout(callback, ms),
    setInterval: (callback, ms) => globalThis.setInterval(callback, ms),
    clear: (id) => {
      globalThis.clearTimeout(id as ReturnType<typeof setTimeout>);
      globalThis.clearInterval(id as ReturnType<typeof setInterval>);
    },
  };
}

// The host of the page: inside the shell when a transport is present, else
// the browser host, whose commands and listen calls fail with the sentence
// that sends the user to the desktop app.
export function pageHost(globals: BrowserGlobals, transport: ShellTransport | undefined): Host {
  const outside = () => Promise.reject(new Error(OPEN_DESKTOP_APP));
  return {
    inShell: transport !== undefined,
    invoke: transport ? (command, args = {}) => transport.invoke(command, args) : outside,
    listen: transport ? (event, handler) => transport.listen(event, handler) : outside,
    storage: globals.localStorage,
    session: globals.sessionStorage,
    timers: timersOf(),
    uuid: () => globals.crypto.randomUUID(),
    console: globals.console,
  };
}
