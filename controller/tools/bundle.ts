// Builds the controller page into <out>/dist (index.html and one hashed
// script bundle with Qt's web channel client inside), then packs it for
// mirel-desktop: <out>/controller_assets.h and the table <out>/assets.json.
//   node --import tsx tools/bundle.ts <out> <qwebchannel.js>

import { mkdir, readFile, rm, writeFile } from 'node:fs/promises';
import { dirname, join, resolve } from 'node:path';

import { cppHeader, manifest, packAssets } from './asset_pack/index.ts';
import { buildPage } from './page_build/index.ts';

// Writes only when the text differs, so the C++ that includes it is not
// rebuilt for nothing.
async function writeIfChanged(path: string, text: string): Promise<void> {
  const old = await readFile(path, 'utf8').catch(() => null);
  if (old !== text) await writeFile(path, text);
}

async function main(out: string, channelClient: string): Promise<void> {
  const page = await buildPage({ channelClient });
  const files = [
    { path: '/index.html', bytes: new TextEncoder().encode(page.html) },
    { path: page.scriptPath, bytes: page.script },
  ];

  // The plain files too, to look at or to serve in development.
  const dist = join(out, 'dist');
  await rm(dist, { recursive: true, force: true });
  for (const file of files) {
    const path = join(dist, file.path);
    await mkdir(dirname(path), { recursive: true });
    await writeFile(path, file.bytes);
  }

  const set = packAssets(files);
  await writeIfChanged(join(out, 'assets.json'), `${JSON.stringify(manifest(set), null, 2)}\n`);
  await writeIfChanged(join(out, 'controller_assets.h'), cppHeader(set));
}

const [out, channelClient] = process.argv.slice(2);
if (!out || !channelClient) {
  console.error('usage: bundle.ts <output folder> <qwebchannel.js>');
  process.exit(2);
}
main(resolve(out), resolve(channelClient)).catch((error: unknown) => {
  console.error(error instanceof Error ? error.message : error);
  process.exit(1);
});
