// Builds the controller page into <out>/dist (index.html and one hashed
// script bundle), then packs it for mirel-desktop: <out>/controller_assets.h
// and the table <out>/assets.json.
//   node --import tsx tools/bundle.ts <out>

import { mkdir, readdir, readFile, rm, writeFile } from 'node:fs/promises';
import { dirname, join, relative, resolve, sep } from 'node:path';
import { fileURLToPath } from 'node:url';

import { build } from 'esbuild';

import { cppHeader, manifest, packAssets, type PageFile } from './asset_pack/index.ts';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '..');

async function filesUnder(dir: string): Promise<string[]> {
  const entries = await readdir(dir, { withFileTypes: true, recursive: true });
  return entries.filter((e) => e.isFile()).map((e) => join(e.parentPath ?? e.path, e.name));
}

// Writes only when the text differs, so the C++ that includes it is not
// rebuilt for nothing.
async function writeIfChanged(path: string, text: string): Promise<void> {
  const old = await readFile(path, 'utf8').catch(() => null);
  if (old !== text) await writeFile(path, text);
}

async function main(out: string): Promise<void> {
  const dist = join(out, 'dist');
  await rm(dist, { recursive: true, force: true });
  await mkdir(join(dist, 'assets'), { recursive: true });

  const result = await build({
    entryPoints: [join(root, 'src/main.ts')],
    bundle: true,
    format: 'esm',
    // Qt 6.4's web engine.
    target: 'chrome102',
    minify: true,
    charset: 'utf8',
    legalComments: 'none',
    outdir: join(dist, 'assets'),
    entryNames: 'index-[hash]',
    metafile: true,
    logLevel: 'warning',
  });
  const scripts = Object.keys(result.metafile.outputs).filter((p) => p.endsWith('.js'));
  if (scripts.length !== 1) throw new Error(`expected one script bundle, got ${scripts.join(', ')}`);
  const scriptPath = `/${relative(dist, resolve(scripts[0]!)).split(sep).join('/')}`;

  const html = await readFile(join(root, 'index.html'), 'utf8');
  if (!html.includes('"/assets/index.js"')) throw new Error('index.html does not name /assets/index.js');
  await writeFile(join(dist, 'index.html'), html.replace('"/assets/index.js"', JSON.stringify(scriptPath)));

  const files: PageFile[] = await Promise.all(
    (await filesUnder(dist)).map(async (path) => ({
      path: `/${relative(dist, path).split(sep).join('/')}`,
      bytes: new Uint8Array(await readFile(path)),
    })),
  );
  const set = packAssets(files);
  await writeIfChanged(join(out, 'assets.json'), `${JSON.stringify(manifest(set), null, 2)}\n`);
  await writeIfChanged(join(out, 'controller_assets.h'), cppHeader(set));
}

const out = process.argv[2];
if (!out) {
  console.error('usage: bundle.ts <output folder>');
  process.exit(2);
}
main(resolve(out)).catch((error: unknown) => {
  console.error(error instanceof Error ? error.message : error);
  process.exit(1);
});
