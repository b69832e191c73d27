import { deepStrictEqual, ok, strictEqual } from 'node:assert/strict';
import { describe, test } from 'node:test';

import { parseSkill, serializeSkill, type SkillFile } from './index.ts';

const parsed = (value: SkillFile) => ({ ok: true, value });
const failed = (error: string) => ({ ok: false, error });
const skill = (fields: Partial<SkillFile>): SkillFile => ({
  name: 'Brief',
  description: '',
  author: '',
  version: '1.0.0',
  instructions: 'Body',
  ...fields,
});

describe('reading a skill file', () => {
  const cases: { name: string; text: string; file?: string; expected: unknown }[] = [
    {
      name: 'no header: name from the file name, whole text as instructions',
      text: 'Just do it.\n',
      file: 'SKILL.md',
      expected: parsed(skill({ name: 'SKILL', instructions: 'Just do it.\n' })),
    },
    { name: 'the ending goes in any letter case', text: 'x', file: 'notes.TXT', expected: parsed(skill({ name: 'notes', instructions: 'x' })) },
    { name: 'only the final ending goes', text: 'x', file: 'a.md.md', expected: parsed(skill({ name: 'a.md', instructions: 'x' })) },
    {
      name: 'a long file name is cut to 80 characters',
      text: 'x',
      file: `${'n'.repeat(90)}.md`,
      expected: parsed(skill({ name: 'n'.repeat(80), instructions: 'x' })),
    },
    { name: 'no file name at all', text: 'x', file: '', expected: parsed(skill({ name: '', instructions: 'x' })) },
    { name: 'a lone --- without line end is no header', text: '---', expected: parsed(skill({ name: 'f', instructions: '---' })) },
    {
      name: 'header closed by ...',
      text: '---\nname: Brief\n...\nBody',
      expected: parsed(skill({ instructions: 'Body' })),
    },
    {
      name: 'opening and closing lines may end in blanks',
      text: '--- \t\nname: Brief\n---  \n\nBody',
      expected: parsed(skill({ instructions: 'Body' })),
    },
    {
      name: 'every field, byte order mark and CR LF lines',
      text: '\uFEFF---\r\nname: Brief\r\ndescription: Short\r\nmetadata:\r\n  author: Ana\r\n  version: 2.1.0\r\n  extra: 1\r\nother: [1]\r\n---\r\n\r\nLine 1\r\nLine 2\rstill 2',
      expected: parsed(skill({ description: 'Short', author: 'Ana', version: '2.1.0', instructions: 'Line 1\nLine 2\rstill 2' })),
    },
    {
      name: 'instructions right after the closing line keep their first line',
      text: '---\nname: Brief\n---\nBody',
      expected: parsed(skill({})),
    },
    {
      name: 'of two empty lines one stays',
      text: '---\nname: Brief\n---\n\n\nBody',
      expected: parsed(skill({ instructions: '\nBody' })),
    },
    {
      name: 'null values count as absent',
      text: '---\nname:\ndescription: ~\nmetadata: null\n---\nBody',
      file: 'x.md',
      expected: parsed(skill({ name: 'x' })),
    },
    {
      name: 'an empty quoted name stays empty',
      text: '---\nname: ""\n---\nBody',
      file: 'x.md',
      expected: parsed(skill({ name: '' })),
    },
    { name: 'an empty header', text: '---\n---\nBody', file: 'e.md', expected: parsed(skill({ name: 'e' })) },
    { name: 'text is used untrimmed', text: "---\nname: '  Brief  '\n---\nBody", expected: parsed(skill({ name: '  Brief  ' })) },
    { name: 'no closing line', text: '---\nname: Brief\nBody', expected: failed('The YAML header needs a closing --- line.') },
    { name: 'closing line with text after it', text: '---\nname: x\n--- x\nBody', expected: failed('The YAML header needs a closing --- line.') },
    {
      name: 'duplicate key',
      text: '---\nname: a\nname: b\n---\n',
      expected: failed('Invalid skill metadata: Map keys must be unique at line 2, column 1'),
    },
    {
      // The first closing line ends the header: a second YAML document
      // cannot start inside it, whatever follows.
      name: 'the first --- closes the header',
      text: '---\nname: a\n---\n',
      expected: parsed(skill({ name: 'a', instructions: '' })),
    },
    {
      name: 'what follows the first ... is instructions',
      text: '---\nname: a\n...\n---\nb: 1\n---\n',
      expected: parsed(skill({ name: 'a', instructions: '---\nb: 1\n---\n' })),
    },
    {
      name: 'too many aliases',
      text: `---\nx: &a [1]\nname: [${Array(21).fill('*a').join(', ')}]\n---\n`,
      expected: failed('Invalid skill metadata: Excessive alias count indicates a resource exhaustion attack'),
    },
    { name: 'header is a list', text: '---\n- a\n---\n', expected: failed('Skill metadata must be a YAML mapping.') },
    { name: 'header is a scalar', text: '---\nhello\n---\n', expected: failed('Skill metadata must be a YAML mapping.') },
    { name: 'metadata is text', text: '---\nmetadata: v1\n---\n', expected: failed('Skill metadata must be a YAML mapping.') },
    {
      name: 'exactly 20,000 characters of instructions',
      text: 'é'.repeat(20_000),
      file: 'x.md',
      expected: parsed(skill({ name: 'x', instructions: 'é'.repeat(20_000) })),
    },
    {
      name: '20,001 characters fail before the name is checked',
      text: `---\nname: 42\n---\n${'a'.repeat(20_001)}`,
      expected: failed('Instructions may contain up to 20,000 characters.'),
    },
    {
      name: 'a character outside the basic plane counts twice',
      text: `${'a'.repeat(19_999)}😀`,
      expected: failed('Instructions may contain up to 20,000 characters.'),
    },
    { name: 'name as a bare number', text: '---\nname: 42\n---\n', expected: failed('Name must be text with at most 80 characters.') },
    { name: 'name too long', text: `---\nname: ${'n'.repeat(81)}\n---\n`, expected: failed('Name must be text with at most 80 characters.') },
    { name: 'name as a list', text: '---\nname: [a]\n---\n', expected: failed('Name must be text with at most 80 characters.') },
    {
      name: 'description too long',
      text: `---\ndescription: ${'d'.repeat(501)}\n---\n`,
      expected: failed('Description must be text with at most 500 characters.'),
    },
    {
      name: 'author as a boolean',
      text: '---\nmetadata:\n  author: true\n---\n',
      expected: failed('Author must be text with at most 120 characters.'),
    },
    {
      name: 'author too long',
      text: `---\nmetadata:\n  author: ${'a'.repeat(121)}\n---\n`,
      expected: failed('Author must be text with at most 120 characters.'),
    },
    { name: 'version as a bare number', text: '---\nmetadata:\n  version: 2\n---\n', expected: failed('Version must be text with at most 40 characters.') },
    {
      name: 'version too long',
      text: `---\nmetadata:\n  version: ${'1'.repeat(20)}.${'0'.repeat(20)}\n---\n`,
      expected: failed('Version must be text with at most 40 characters.'),
    },
    {
      name: 'the first bad field decides',
      text: '---\nname: 1\ndescription: 2\n---\n',
      expected: failed('Name must be text with at most 80 characters.'),
    },
  ];
  for (const c of cases) {
    test(c.name, () => deepStrictEqual(parseSkill(c.text, c.file ?? 'f.md'), c.expected));
  }

  test('syntax errors carry the reader’s message', () => {
    const result = parseSkill('---\nname: [a\n---\n', 'x.md');
    ok(!result.ok && result.error.startsWith('Invalid skill metadata: ') && !result.error.includes('\n'), JSON.stringify(result));
  });
});

describe('writing a skill file', () => {
  test('the layout line by line', () => {
    const text = serializeSkill({ name: 'Brief', description: 'Short', author: 'Ana', version: '2.0', instructions: 'Body\n' });
    deepStrictEqual(text.split('\n'), [
      '---',
      'name: Brief',
      'description: Short',
      'metadata:',
      '  author: Ana',
      '  version: "2.0"',
      '---',
      '',
      'Body',
      '',
    ]);
  });

  test('missing fields are written with their defaults, other fields are ignored', () => {
    const text = serializeSkill({ name: 'N', version: '', instructions: 'I', ...{ id: 'x', enabled: true } });
    strictEqual(text, '---\nname: N\ndescription: ""\nmetadata:\n  author: ""\n  version: 1.0.0\n---\n\nI');
  });

  test('a long line is never folded', () => {
    const description = 'word '.repeat(99) + 'end';
    const text = serializeSkill({ name: 'N', description, instructions: '' });
    strictEqual(text.split('\n')[2], `description: ${description}`);
  });

  const tricky = [
    '',
    ' leading and trailing ',
    '---',
    '...',
    '# not a comment',
    'key: value',
    "it's \"quoted\"",
    'null',
    'true',
    '2',
    '1.0',
    '~',
    '- item',
    '[flow]',
    '{a: 1}',
    '&anchor *alias !tag',
    '%directive',
    '@at `tick`',
    'line one\nline two',
    'trailing newline\n',
    '\ttab',
    'back\\slash',
    'Grüße 你好 😀 ’',
    'carriage\rreturn',
    '\u0000\u0007 control',
    '\uFEFFmark',
    '\u2028separator',
  ];
  test('every value reads back the same, whatever its characters', () => {
    for (const value of tricky) {
      for (const field of ['name', 'description', 'author', 'version'] as const) {
        const original = skill({ [field]: field === 'version' && value === '' ? '1.0.0' : value });
        const back = parseSkill(serializeSkill(original), 'other.md');
        deepStrictEqual(back, { ok: true, value: original }, `${field} = ${JSON.stringify(value)}`);
      }
    }
  });

  test('instructions read back unchanged, an empty first line included', () => {
    for (const instructions of ['', '\n', '\nStarts empty', '\n\nTwo empty', '---\nname: x\n---\n', 'Ends\n\n', 'a\rb']) {
      const original = skill({ instructions });
      deepStrictEqual(parseSkill(serializeSkill(original), 'x.md'), { ok: true, value: original }, JSON.stringify(instructions));
    }
  });

  test('missing optional fields come back as empty text and the default version', () => {
    deepStrictEqual(parseSkill(serializeSkill({ name: 'N', instructions: 'I' }), 'x.md'), parsed(skill({ name: 'N', instructions: 'I' })));
  });
});
