// Prompts and replies: one conversation session per chat tab, one prompt
// answered at a time, each turn one `chat` command and one "reply". A tab's
// id is its conversation id, so closing the tab closes the conversation and
// cancels its running model request in the back end.

import { effectiveAccess, enabledServices } from '../access/index.ts';
import {
  buildMessages,
  buildSystemPrompt,
  DEFAULT_CONTEXT_SIZE,
  quickContext,
  summarisingContext,
} from '../context/index.ts';
import type { ControllerContext } from '../controller/index.ts';
import type { NotchMessage, TabSession } from '../controller_types/index.ts';
import { failureText } from '../runtime/index.ts';
import {
  ANOTHER_TAB_RESPONDING,
  COMPUTER_USE_UNAVAILABLE,
  MODEL_OPERATION_BUSY,
  SELECT_LOCAL_MODEL,
} from '../sentences/index.ts';

const TITLE_LENGTH = 42;

export interface SessionHandlers {
  prompt: (message: NotchMessage, context: ControllerContext) => Promise<void>;
  closeTab: (message: NotchMessage, context: ControllerContext) => Promise<void>;
  contextUsage: (payload: unknown, context: ControllerContext) => Promise<void>;
}

const text = (value: unknown) => (typeof value === 'string' ? value : undefined);

// How long a prompt waits for the page to know which models are installed.
export const MODELS_KNOWN_WAIT_MS = 30_000;

// A page finding out which models are installed (its first listing after a
// load, a refresh) cannot tell yet whether the agent's model is available:
// a prompt waits for the listing, for half a minute at most, rather than be
// told to select a model it has. The widget shows it waiting meanwhile. A
// page loaded again gets the prompt sent while it was away as it starts to
// listen, before its listing.
function modelsKnown(context: ControllerContext): Promise<void> {
  if (context.store.view().runtimeState !== 'loading') return Promise.resolve();
  return new Promise((resolve) => {
    let finished = false;
    let remove: (() => void) | undefined;
    const finish = () => {
      if (finished) return;
      finished = true;
      remove?.();
      context.host.timers.clear(timer);
      resolve();
    };
    const timer = context.host.timers.setTimeout(finish, MODELS_KNOWN_WAIT_MS);
    remove = context.store.react({
      name: 'models known',
      inputs: (view) => [view.runtimeState],
      run: (view) => {
        if (view.runtimeState !== 'loading') finish();
      },
    });
    if (finished) remove();
  });
}

// The "reply" to one prompt; a field the prompt lacks is left out.
function replyTo(prompt: NotchMessage, replyText: string, failed: boolean): NotchMessage {
  const reply: NotchMessage = { type: 'reply' };
  if (prompt['id'] !== undefined) reply['id'] = prompt['id'];
  if (prompt['tabId'] !== undefined) reply['tabId'] = prompt['tabId'];
  return { ...reply, text: replyText, failed, media: [] };
}

class TurnFailed extends Error {}

// `now` is injected so that tests can read the session times.
export function createSessionHandlers(now: () => number = Date.now): SessionHandlers {
  // Tested and set with no wait in between: of two prompts that arrive
  // together the second is refused whichever tab it comes from.
  let responding = false;

  const send = (context: ControllerContext, message: NotchMessage) =>
    context.host.invoke('notch_message', { message });
  const answer = async (context: ControllerContext, reply: NotchMessage) => {
    try {
      await send(context, reply);
    } catch (error) {
      context.host.console.error('reply:', failureText(error));
    }
  };

  // `endTurn` is called before the turn's last word goes to the widget: a widget
  // that sends the next prompt as soon as it reads the reply finds the turn over.
  const runTurn = async (prompt: NotchMessage, context: ControllerContext, endTurn: () => void) => {
    const view = context.store.view();
    const sessions = context.tabSessions;
    const agentId = text(prompt['agentId']);
    const tabId = text(prompt['tabId']);
    const promptText = text(prompt['text']) ?? '';
    const computer = prompt['computer'] === true;
    const agent = view.workspace.agents.find((a) => a.id === agentId);
    const widgetAgent = view.widgetAgents.find((a) => a.id === agentId);
    if (!agent || !widgetAgent || !tabId || (computer ? widgetAgent.computerModel === '' : !widgetAgent.available)) {
      await answer(context, replyTo(prompt, computer ? COMPUTER_USE_UNAVAILABLE : SELECT_LOCAL_MODEL, true));
      return;
    }
    if (view.pending !== null || view.modelOperation !== null) {
      await answer(context, replyTo(prompt, MODEL_OPERATION_BUSY, true));
      return;
    }

    const held = sessions.get(tabId);
    const taken = held && held.agentId === agentId ? held : undefined;
    const contextSize = widgetAgent.contextLimit || DEFAULT_CONTEXT_SIZE;
    const started = now();
    const session: TabSession = {
      createdAt: taken?.createdAt ?? started,
      updatedAt: started,
      id: taken?.id ?? tabId,
      agentId: agentId!,
      title: taken?.title ?? promptText.slice(0, TITLE_LENGTH),
      messages: [],
      sessionContext: quickContext(taken?.sessionContext, promptText, contextSize),
      turn: (taken?.turn ?? 0) + 1,
    };
    sessions.set(tabId, session);
    const stillOpen = () => sessions.get(tabId)?.id === session.id;
    context.store.set({ pending: session.id });
    // Once only: the next turn may have begun by the time this one's reply
    // has gone out, and its pending conversation is its own.
    let released = false;
    const release = () => {
      if (released) return;
      released = true;
      context.store.set({ pending: null });
      endTurn();
    };

    try {
      const summarise = async (source: string, budget: number) => {
        const notes = await context.host.invoke('summarize_conversation', {
          model: widgetAgent.model,
          conversationId: session.id,
          source,
          budget,
        });
        return typeof notes === 'string' ? notes : '';
      };
      const folded = await summarisingContext(taken?.sessionContext, promptText, contextSize, summarise);
      if (!stillOpen()) return;
      sessions.set(tabId, { ...sessions.get(tabId)!, sessionContext: folded });
      const messages = buildMessages(buildSystemPrompt(agent as Parameters<typeof buildSystemPrompt>[0]), folded);
      if (computer) throw new TurnFailed(COMPUTER_USE_UNAVAILABLE);

      const attachments = prompt['attachments'];
      const reply = await context.host.invoke('chat', {
        model: widgetAgent.model,
        messages,
        toolPacks: enabledServices(effectiveAccess(view.workspace)),
        conversationContext: { agentId, conversationId: session.id, turn: session.turn },
        mediaConfig: { files: Array.isArray(attachments) ? attachments : [] },
      });
      if (!stillOpen()) return;
      const replyText = typeof reply === 'string' ? reply : String(reply ?? '');
      const earlier = taken?.sessionContext.recent ?? [];
      sessions.set(tabId, {
        ...sessions.get(tabId)!,
        updatedAt: now(),
        sessionContext: {
          notes: folded.notes,
          recent: [
            ...earlier.slice(Math.max(0, earlier.length - 2)),
            { role: 'user', content: promptText },
            { role: 'assistant', content: replyText },
          ],
        },
      });
      release();
      await send(context, replyTo(prompt, replyText, false));
    } catch (error) {
      release();
      if (sessions.has(tabId)) await answer(context, replyTo(prompt, failureText(error), true));
    } finally {
      release();
    }
  };

  return {
    async prompt(message, context) {
      if (responding) {
        await answer(context, replyTo(message, ANOTHER_TAB_RESPONDING, true));
        return;
      }
      responding = true;
      let ended = false;
      const endTurn = () => {
        if (ended) return;
        ended = true;
        responding = false;
      };
      try {
        await modelsKnown(context);
        await runTurn(message, context, endTurn);
      } finally {
        endTurn();
      }
    },

    async closeTab(message, context) {
      const tabId = text(message['tabId']);
      const session = tabId === undefined ? undefined : context.tabSessions.get(tabId);
      if (!session) return;
      context.tabSessions.delete(tabId!);
      const workspace = context.store.state().workspace;
      // Replaced even when no chat matched: the change is written and sent.
      context.store.set({
        workspace: { ...workspace, chats: workspace.chats.filter((chat) => (chat as { id?: unknown })?.id !== session.id) },
      });
      try {
        await context.host.invoke('close_conversation', { conversationId: session.id });
      } catch (error) {
        context.host.console.error('close_conversation:', failureText(error));
      }
    },

    async contextUsage(payload, context) {
      if (typeof payload !== 'object' || payload === null) return;
      const fields = payload as Record<string, unknown>;
      // Map order is the order in which the tabs were first entered.
      for (const [tabId, session] of context.tabSessions) {
        if (session.id !== fields['conversationId']) continue;
        try {
          await context.host.invoke('notch_message', { message: { type: 'context-usage', tabId, ...fields } });
        } catch (error) {
          context.host.console.error('context-usage:', failureText(error));
        }
        return;
      }
    },
  };
}
