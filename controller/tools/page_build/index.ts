// Builds the controller page: one hashed script bundle and the page
// document that loads it.

import { readFile } from 'node:fs/promises';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

import { build, type Plugin } from 'esbuild';

export const controllerRoot = resolve(dirname(fileURLToPath(import.meta.url)), '../..');

export interface BuiltPage {
  // Absolute paths, as the page is served.
  scriptPath: string;
  script: Uint8Array;
  html: string;
}

// Qt's web channel client (exported from Qt when mirel-desktop is built);
// without one the page bundles a stand-in that fails when used, which only
// a page run outside the shell never notices.
function channelClientPlugin(path: string | undefined): Plugin {
  const resolved = path ?? join(controllerRoot, 'tools/page_build/no_channel_client.js');
  return {
    name: 'channel-client',
    setup(pluginBuild) {
      pluginBuild.onResolve({ filter: /^qwebchannel$/ }, () => ({ path: resolved }));
    },
  };
}

export interface BuildOptions {
  // Qt's qwebchannel.js; MIREL_CHANNEL_CLIENT when not given.
  channelClient?: string;
}

export async function buildPage(options: BuildOptions = {}): Promise<BuiltPage> {
  const channelClient = options.channelClient ?? process.env['MIREL_CHANNEL_CLIENT'];
  const result = await build({
    plugins: [channelClientPlugin(channelClient)],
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
