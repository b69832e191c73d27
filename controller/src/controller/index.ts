// The controller: the page's one root. It loads the workspace and the model
// listing a page before it in the program's run kept, installs the
// reactions in their fixed order (subscriptions, timers, sends, the storage
// writes and the first model refresh) and tears them down again. The work
// behind menu actions, prompts, context usage and voice settings is handed
// to the handlers, which read current state through the store's view.

import type { Host, TimerId } from '../host/index.ts';
import {
  carriedListing,
  carryListing,
  createRefreshModels,
  createRuntimeStatusFetcher,
  failureText,
  type RuntimeListing,
} from '../runtime/index.ts';
import { STORAGE_FULL } from '../sentences/index.ts';
import { createStore, type Reaction, type Store } from '../store/index.ts';
import { subscribe, type Subscription } from '../subscription/index.ts';
import { loadWorkspace, writeWorkspace, type Workspace } from '../workspace/index.ts';
import type { ConfigMessage } from '../config/index.ts';
import type { NotchMessage, TabSessions } from '../controller_types/index.ts';
import { configInputs, deriveView, initialState, type ControllerState, type ControllerView } from './state.ts';

export type { ControllerState, ControllerView } from './state.ts';

// What a handler may use; everything current is read from `store.view()`.
export interface ControllerContext {
  host: Host;
  store: Store<ControllerState, ControllerView>;
  fetchRuntimeStatus: () => Promise<RuntimeListing>;
  refreshModels: () => Promise<void>;
  sendConfig: (config: ConfigMessage) => Promise<unknown>;
  // Saves of agents, skills and access write first and change the workspace
  // only when the write succeeded; false when storage refused it.
  saveWorkspace: (workspace: Workspace) => boolean;
  // A "voice" message to the widget's voice engine; further fields come
  // after type and action, so one of those names would replace them.
  sendVoice: (action: string, fields?: Record<string, unknown>) => Promise<unknown>;
  // Conversation sessions by tab id.
  tabSessions: TabSessions;
}

type Handler<T> = (value: T, context: ControllerContext) => void | Promise<void>;

export interface Handlers {
  // Runs at start and after every new voice state.
  voiceSettings: Handler<ControllerView>;
  menuAction: Handler<NotchMessage>;
  contextUsage: Handler<unknown>;
  prompt: Handler<NotchMessage>;
  closeTab: Handler<NotchMessage>;
}

export interface Controller {
  store: Store<ControllerState, ControllerView>;
  context: ControllerContext;
  // Cancels the timers and ends every subscription; sends nothing.
  stop(): void;
}

const UPDATE_CHECK_DELAY_MS = 30_000;
// A chat turn holds the model client; the listing is asked again this often
// until it is free.
export const MODEL_BUSY_RETRY_MS = 1_000;
// Counted from the start, not from the first check.
const UPDATE_CHECK_EVERY_MS = 7_200_000;

const isMessage = (value: unknown): value is NotchMessage =>
  typeof value === 'object' && value !== null && typeof (value as { type?: unknown }).type === 'string';

// Every handler is required: one left out would drop its messages (a prompt
// among them) without a word.
export function startController(host: Host, handle: Handlers): Controller {
  const report = (what: string) => (error: unknown) => host.console.error(`${what}:`, failureText(error));
  const initial = initialState(loadWorkspace(host.storage), carriedListing(host.session));
  const store = createStore(initial, deriveView, (name, error) => report(name)(error));
  const fetchRuntimeStatus = createRuntimeStatusFetcher(host);
  const timers: TimerId[] = [];
  const context: ControllerContext = {
    host,
    store,
    fetchRuntimeStatus,
    refreshModels: createRefreshModels(
      fetchRuntimeStatus,
      (change) => store.set(change),
      (again) => {
        timers.push(host.timers.setTimeout(again, MODEL_BUSY_RETRY_MS));
      },
    ),
    sendConfig: (config) => host.invoke('notch_message', { message: config }),
    sendVoice: (action, fields = {}) => host.invoke('notch_message', { message: { type: 'voice', action, ...fields } }),
    saveWorkspace: (workspace) => {
      if (!writeWorkspace(host.storage, workspace)) return false;
      store.set({ workspace });
      return true;
    },
    tabSessions: new Map(),
  };

  const subscriptions: Subscription[] = [];
  const inShell = host.inShell;

  const runHandler = (what: string, work: () => void | Promise<void>) => {
    try {
      Promise.resolve(work()).catch(report(what));
    } catch (error) {
      report(what)(error);
    }
  };
  const listenTo = (
    event: string,
    deliver: (payload: unknown) => void,
    options: { onReady?: () => void; quiet?: boolean } = {},
  ) => {
    // An event already on its way when the subscription ends is dropped.
    const subscription: Subscription = subscribe(
      () =>
        host.listen(event, (payload) => {
          if (!subscription.ended) deliver(payload);
        }),
      { onReady: options.onReady, onError: options.quiet ? () => {} : report(`listen ${event}`) },
    );
    subscriptions.push(subscription);
  };
  // Of the widget's relayed messages each subscription keeps a few types.
  const notchEvents = (types: string[], deliver: (message: NotchMessage) => void) => (payload: unknown) => {
    if (isMessage(payload) && types.includes(payload.type)) deliver(payload);
  };
  const sendConfig = (config: ConfigMessage) => {
    context.sendConfig(config).catch(report('config'));
  };
  const once = (name: string, body: () => void, shellOnly = true): Reaction<ControllerView> => ({
    name,
    inputs: () => [],
    run: () => {
      if (shellOnly && !inShell) return;
      body();
    },
  });

  const updateCheck = () => {
    if (store.state().updating) return;
    host.invoke('update_check').then(
      (info) => store.set({ updateInfo: info }),
      // The next tick tries again.
      () => {},
    );
  };

  const reactions: Reaction<ControllerView>[] = [
    once('voice-state subscription', () =>
      listenTo(
        'notch-event',
        notchEvents(['voice-state'], (message) => store.set({ voiceState: message })),
        {
          // Neither a failed subscription nor a failed status request is
          // reported: the widget reports its state again on every change.
          quiet: true,
          onReady: () => void context.sendVoice('status').catch(() => {}),
        },
      ),
    ),
    once('timed update check', () => {
      timers.push(host.timers.setTimeout(updateCheck, UPDATE_CHECK_DELAY_MS));
      timers.push(host.timers.setInterval(updateCheck, UPDATE_CHECK_EVERY_MS));
    }),
    {
      name: 'page-busy report',
      inputs: (v) => [v.pending, v.modelOperation],
      run: (v) => {
        if (!inShell) return;
        const busy = v.pending !== null || v.modelOperation !== null;
        host.invoke('update_activity', { busy }).catch(report('update_activity'));
      },
    },
    {
      name: 'voice-settings adjustment',
      inputs: (v) => [v.voiceState],
      run: (v) => runHandler('voice settings', () => handle.voiceSettings(v, context)),
    },
    once('menu-action subscription', () =>
      listenTo(
        'notch-event',
        notchEvents(['menu-action'], (message) => runHandler('menu action', () => handle.menuAction(message, context))),
      ),
    ),
    once('context-usage subscription', () =>
      listenTo('context-usage', (payload) => runHandler('context usage', () => handle.contextUsage(payload, context))),
    ),
    once('prompt subscription', () =>
      listenTo(
        'notch-event',
        notchEvents(['close-tab', 'prompt'], (message) =>
          runHandler(message.type, () =>
            message.type === 'prompt' ? handle.prompt(message, context) : handle.closeTab(message, context),
          ),
        ),
        { onReady: () => sendConfig(store.view().config) },
      ),
    ),
    {
      name: 'configuration send',
      inputs: configInputs,
      run: (v) => {
        if (inShell) sendConfig(v.config);
      },
    },
    {
      name: 'workspace save',
      inputs: (v) => [v.workspace],
      run: (v) => store.set({ storageError: writeWorkspace(host.storage, v.workspace) ? '' : STORAGE_FULL }),
    },
    {
      name: 'listing carry-over',
      inputs: (v) => [v.runtime],
      run: (v) => {
        if (v.runtime) carryListing(host.session, v.runtime);
      },
    },
    // Outside the shell too: there it records why no model can run.
    once('model refresh', () => void context.refreshModels(), false),
    once('model-progress subscription', () => listenTo('model-progress', (payload) => store.set({ modelProgress: payload }))),
  ];

  const removals: (() => void)[] = [];
  store.batch(() => {
    for (const reaction of reactions) removals.push(store.react(reaction));
  });

  return {
    store,
    context,
    stop() {
      for (const remove of removals) remove();
      for (const timer of timers) host.timers.clear(timer);
      for (const subscription of subscriptions) subscription.end();
    },
  };
}
