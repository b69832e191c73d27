// The types that the controller and the handlers it runs share: a message of
// the widget as the page hears it, and the tabs' conversation sessions, which
// the controller keeps in its context and the sessions serve. They stand
// apart so that the controller and the sessions need not import each other.

import type { SessionContext } from '../context/index.ts';

export type NotchMessage = Record<string, unknown> & { type: string };

export interface TabSession {
  createdAt: number;
  updatedAt: number;
  id: string;
  agentId: string;
  title: string;
  messages: never[];
  sessionContext: SessionContext;
  turn: number;
}

// By tab id; in memory only, empty on every load.
export type TabSessions = Map<string, TabSession>;
