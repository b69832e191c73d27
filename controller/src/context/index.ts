// The bounded context of one prompt: the agent's system prompt, notes that
// fold the older part of the conversation, the last two messages cut to a
// byte budget, and the new prompt. Budgets count UTF-8 bytes of the text as
// it will be sent, and every cut falls on a code point boundary.

import { NOTES_PREAMBLE, spokenLanguagesLine } from '../sentences/index.ts';

export interface Message {
  role: string;
  content: string;
  [other: string]: unknown;
}

export interface SessionContext {
  notes: string;
  recent: Message[];
}

export interface Budgets {
  total: number;
  notes: number;
  message: number;
}

// Yields a summary of `source` in about `budget` bytes, or fails.
export type Summariser = (source: string, budget: number) => Promise<string>;

export const DEFAULT_CONTEXT_SIZE = 4096;
// Older messages that still fit the notes keep this much of their text.
const OLDER_LINE_LIMIT = 320;
const ELLIPSIS = '…';

// The white space that clip collapses: ASCII controls, the Unicode space
// separators, the line and paragraph separators and the byte order mark.
const WHITE_SPACE = '\\t\\n\\v\\f\\r \\u00A0\\u1680\\u2000-\\u200A\\u2028\\u2029\\u202F\\u205F\\u3000\\uFEFF';
const RUNS = new RegExp(`[${WHITE_SPACE}]+`, 'g');
const EDGES = new RegExp(`^[${WHITE_SPACE}]+|[${WHITE_SPACE}]+$`, 'g');
const END = new RegExp(`[${WHITE_SPACE}]+$`);

function codePointBytes(codePoint: number): number {
  if (codePoint < 0x80) return 1;
  if (codePoint < 0x800) return 2;
  // A lone surrogate is sent as U+FFFD, three bytes.
  if (codePoint < 0x10000) return 3;
  return 4;
}

export function utf8Length(text: string): number {
  let bytes = 0;
  for (const character of text) bytes += codePointBytes(character.codePointAt(0)!);
  return bytes;
}

export function trimWhiteSpace(text: string): string {
  return text.replace(EDGES, '');
}

// At most `limit` bytes, on one line: white space runs become one space, and
// a cut text ends with "…" within the limit.
export function clip(text: string, limit: number): string {
  const flat = trimWhiteSpace(text.replace(RUNS, ' '));
  if (utf8Length(flat) <= limit) return flat;
  let kept = '';
  let bytes = 0;
  for (const character of flat) {
    const size = codePointBytes(character.codePointAt(0)!);
    if (bytes + size > limit - 3) break;
    kept += character;
    bytes += size;
  }
  return kept.replace(END, '') + ELLIPSIS;
}

// A context size of 0 (a model the listing gives none for) counts as 4096.
export function budgetsFor(contextSize: number = DEFAULT_CONTEXT_SIZE): Budgets {
  const size = contextSize > 0 ? contextSize : DEFAULT_CONTEXT_SIZE;
  // In integers: 0.55 as a double would drift at some sizes.
  const total = Math.max(800, Math.min(6000, Math.floor((size * 55) / 100)));
  const notes = Math.floor((total * 4) / 10);
  return { total, notes, message: Math.floor((total - notes) / 2) };
}

export function quickContext(
  context: SessionContext | null | undefined,
  prompt: string,
  contextSize: number = DEFAULT_CONTEXT_SIZE,
): SessionContext {
  const budgets = budgetsFor(contextSize);
  const recent = context?.recent ?? [];
  const lastTwo = recent.slice(Math.max(0, recent.length - 2));
  const olderLines = recent
    .slice(0, Math.max(0, recent.length - 2))
    .map((m) => `${m.role === 'user' ? 'User' : 'Mirel'}: ${clip(m.content, OLDER_LINE_LIMIT)}`);
  const lines = [...(context?.notes ? context.notes.split('\n') : []), ...olderLines];
  // Whole lines go from the front: the oldest are the least worth keeping.
  while (lines.length > 0 && utf8Length(lines.join('\n')) > budgets.notes) lines.shift();
  return {
    notes: lines.join('\n'),
    recent: [
      ...lastTwo.map((m) => ({ ...m, content: clip(m.content, budgets.message) })),
      { role: 'user', content: prompt },
    ],
  };
}

class SummaryFailed extends Error {}

// Folds the messages that leave the last two into the notes through the
// model, one excerpt at a time; any failure gives the quick context, so
// compaction never fails a turn.
export async function summarisingContext(
  context: SessionContext | null | undefined,
  prompt: string,
  contextSize: number,
  summarise: Summariser,
): Promise<SessionContext> {
  const quick = quickContext(context, prompt, contextSize);
  if (!context || context.recent.length <= 2) return quick;
  const budgets = budgetsFor(contextSize);
  let summary = context.notes;

  const fold = async (speaker: string, excerpt: string) => {
    const source = JSON.stringify({ previousSummary: summary, speaker, excerpt });
    const answer = trimWhiteSpace(await summarise(source, budgets.notes));
    if (answer === '') throw new SummaryFailed();
    summary = clip(answer, budgets.notes);
  };

  try {
    for (const message of context.recent.slice(0, -2)) {
      let excerpt = '';
      let bytes = 0;
      for (const character of message.content) {
        const size = codePointBytes(character.codePointAt(0)!);
        if (excerpt !== '' && bytes + size > budgets.total) {
          await fold(message.role, excerpt);
          excerpt = '';
          bytes = 0;
        }
        excerpt += character;
        bytes += size;
      }
      if (excerpt !== '') await fold(message.role, excerpt);
    }
  } catch {
    return quick;
  }
  return { ...quick, notes: summary };
}

export function buildMessages(systemPrompt: string, context: SessionContext): Message[] {
  const notes: Message[] = context.notes ? [{ role: 'user', content: `${NOTES_PREAMBLE}\n${context.notes}` }] : [];
  return [{ role: 'system', content: systemPrompt }, ...notes, ...context.recent];
}

export function buildSystemPrompt(agent: { instructions?: unknown; name?: unknown; spokenLanguages?: unknown }): string {
  const languages = Array.isArray(agent.spokenLanguages) ? agent.spokenLanguages : [];
  const pieces = [
    typeof agent.instructions === 'string' ? agent.instructions : '',
    `Your name is ${String(agent.name ?? '')}.`,
    languages.length > 0
      ? spokenLanguagesLine(languages.join(', '))
      : '',
  ];
  return pieces.filter((piece) => piece !== '').join('\n\n');
}
