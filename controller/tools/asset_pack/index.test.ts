import { deepStrictEqual, ok, strictEqual } from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { describe, test } from 'node:test';
import { brotliDecompressSync } from 'node:zlib';

import { cppHeader, manifest, packAssets } from './index.ts';

const encode = (text: string) => new TextEncoder().encode(text);

describe('asset pack', () => {
  const script = encode('console.log("Mirel’s page");\n'.repeat(200));
  const page = encode('<!doctype html><div id="root"></div>\n');
  const set = packAssets([
    { path: '/assets/index-ABCDEFGH.js', bytes: script },
    { path: '/index.html', bytes: page },
  ]);

  test('each asset decompresses to its recorded size and digest', () => {
    for (const asset of set.assets) {
      const raw = brotliDecompressSync(asset.brotli);
      strictEqual(raw.length, asset.size, asset.path);
      strictEqual(createHash('sha256').update(raw).digest('hex'), asset.sha256, asset.path);
    }
    ok(set.assets[0]!.brotli.length < script.length / 10, 'repetitive text compresses');
  });

  test('the script hash is the base64 SHA-256 of the bundle and follows every change', () => {
    deepStrictEqual(set.scriptHashes, [`'sha256-${createHash('sha256').update(script).digest('base64')}'`]);
    const changed = packAssets([{ path: '/assets/index-ABCDEFGH.js', bytes: encode('x') }]);
    ok(changed.scriptHashes[0] !== set.scriptHashes[0]);
  });

  test('the table lists paths in order with both sizes', () => {
    deepStrictEqual(
      (manifest(set) as { assets: { path: string; size: number }[] }).assets.map((a) => [a.path, a.size]),
      [
        ['/assets/index-ABCDEFGH.js', script.length],
        ['/index.html', page.length],
      ],
    );
  });

  test('the header holds every byte and entry', () => {
    const header = cppHeader(set);
    const arrays = [...header.matchAll(/kAsset\d+\[\] = \{([^}]*)\}/g)].map((m) =>
      Uint8Array.from(m[1]!.match(/0x[0-9a-f]{2}/g)!.map((b) => Number.parseInt(b, 16))),
    );
    deepStrictEqual(arrays, set.assets.map((a) => Uint8Array.from(a.brotli)));
    ok(header.includes(`Asset{"/index.html", kAsset1, ${page.length}, "${set.assets[1]!.sha256}"}`));
    ok(header.includes(`std::string_view{"${set.scriptHashes[0]}"}`));
  });
});
