// The skill file: Markdown instructions under an optional YAML 1.2 header.
// Skills leave and enter the system only in this form (import and export).

import { parseDocument, stringify } from 'yaml';

import {
  SKILL_HEADER_UNCLOSED,
  SKILL_INSTRUCTIONS_TOO_LONG,
  SKILL_METADATA_INVALID,
  SKILL_METADATA_NOT_MAPPING,
  skillFieldInvalid,
} from '../sentences/index.ts';
import type { Result } from '../access/index.ts';

export interface SkillFile {
  name: string;
  description: string;
  author: string;
  version: string;
  instructions: string;
}

// Limits count UTF-16 code units, which is what String.length counts.
const INSTRUCTIONS_LIMIT = 20_000;
const DEFAULT_VERSION = '1.0.0';
// Caps alias expansion so a small header cannot expand into a huge value.
const MAX_ALIASES = 20;

const HEADER_OPEN = /^---[ \t]*\n/;
const HEADER_CLOSE = /^(---|\.\.\.)[ \t]*$/;

const isMapping = (value: unknown): value is Record<string, unknown> =>
  typeof value === 'object' && value !== null && !Array.isArray(value);

// The reader's message without the source excerpt it appends after a colon,
// so the menu shows one line ("Map keys must be unique at line 2, column 1").
function readerMessage(message: string): string {
  const firstLine = message.split('\n')[0] ?? message;
  return firstLine.replace(/:$/, '');
}

function defaultName(fileName: string): string {
  return fileName.replace(/\.(md|txt)$/i, '').slice(0, 80);
}

type Header = { ok: true; values: Record<string, unknown>; instructions: string } | { ok: false; error: string };

function splitHeader(text: string): Header {
  if (!HEADER_OPEN.test(text)) return { ok: true, values: {}, instructions: text };
  const lines = text.split('\n');
  const close = lines.findIndex((line, index) => index > 0 && HEADER_CLOSE.test(line));
  if (close < 0) return { ok: false, error: SKILL_HEADER_UNCLOSED };

  const document = parseDocument(lines.slice(1, close).join('\n'), { uniqueKeys: true, prettyErrors: true });
  const problem = document.errors[0] ?? document.warnings[0];
  if (problem) return { ok: false, error: SKILL_METADATA_INVALID + readerMessage(problem.message) };
  let values: unknown;
  try {
    values = document.toJS({ maxAliasCount: MAX_ALIASES });
  } catch (error) {
    return { ok: false, error: SKILL_METADATA_INVALID + readerMessage((error as Error).message) };
  }
  if (values === null || values === undefined) values = {};
  if (!isMapping(values)) return { ok: false, error: SKILL_METADATA_NOT_MAPPING };

  const instructions = lines.slice(close + 1).join('\n');
  return { ok: true, values, instructions: instructions.startsWith('\n') ? instructions.slice(1) : instructions };
}

export function parseSkill(content: string, fileName: string): Result<SkillFile> {
  const text = (content.startsWith('\uFEFF') ? content.slice(1) : content).replaceAll('\r\n', '\n');
  const header = splitHeader(text);
  if (!header.ok) return header;

  const metadata = header.values['metadata'] ?? {};
  if (!isMapping(metadata)) return { ok: false, error: SKILL_METADATA_NOT_MAPPING };
  if (header.instructions.length > INSTRUCTIONS_LIMIT) return { ok: false, error: SKILL_INSTRUCTIONS_TOO_LONG };

  const fields: [string, unknown, number, string][] = [
    ['Name', header.values['name'], 80, defaultName(fileName)],
    ['Description', header.values['description'], 500, ''],
    ['Author', metadata['author'], 120, ''],
    ['Version', metadata['version'], 40, DEFAULT_VERSION],
  ];
  const read: string[] = [];
  for (const [label, value, limit, fallback] of fields) {
    if (value === null || value === undefined) {
      read.push(fallback);
    } else if (typeof value !== 'string' || value.length > limit) {
      return { ok: false, error: skillFieldInvalid(label, limit) };
    } else {
      read.push(value);
    }
  }
  const [name, description, author, version] = read as [string, string, string, string];
  return { ok: true, value: { name, description, author, version, instructions: header.instructions } };
}

export function serializeSkill(skill: {
  name: string;
  description?: string;
  author?: string;
  version?: string;
  instructions: string;
}): string {
  const header = {
    name: skill.name,
    description: skill.description ?? '',
    metadata: { author: skill.author ?? '', version: skill.version || DEFAULT_VERSION },
  };
  // lineWidth 0: never fold a line, however long.
  const yaml = stringify(header, { indent: 2, lineWidth: 0 });
  return `---\n${yaml}---\n\n${skill.instructions}`;
}
