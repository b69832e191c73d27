// Builds the controller page: one hashed script bundle and the page
// document that loads it.

import { readFile } from 'node:fs/promises';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

import { build } from 'esbuild';

export const controllerRoot = resolve(dirname(fileURLToPath(import.meta.url)), '../..');

export interface BuiltPage {
  // Absolute paths, as the page is served.
  scriptPath: string;
  script: Uint8Array;
  html: string;
}

export async function buildPage(): Promise<BuiltPage> {
  const result = await build({
    entryPoints: [join(controllerRoot, 'src/main.ts')],
    bundle: true,
    format: 'esm',
    // Qt 6.4's web engine.
    target: 'chrome102',
    minify: true,
    charset: 'utf8',
    legalComments: 'none',
    outdir: '/assets',
    entryNames: 'index-[hash]',
    write: false,
    logLevel: 'warning',
  });
  const scripts = result.outputFiles.filter((file) => file.path.endsWith('.js'));
  if (scripts.length !== 1) throw new Error(`expected one script bundle, got ${scripts.length}`);
  const script = scripts[0]!;

  const template = await readFile(join(controllerRoot, 'index.html'), 'utf8');
  if (!template.includes('"/assets/index.js"')) throw new Error('index.html does not name /assets/index.js');
  const scriptPath = script.path.replace(/^.*(\/assets\/)/, '$1');
  return { scriptPath, script: script.contents, html: template.replace('"/assets/index.js"', JSON.stringify(scriptPath)) };
}
