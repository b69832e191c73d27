// Turns the built page into what mirel-desktop compiles in: every file
// compressed with Brotli and keyed by its absolute path, with its sizes and
// digest, and the policy source of the script bundle.

import { createHash } from 'node:crypto';
import { brotliCompressSync, constants } from 'node:zlib';

export interface PageFile {
  path: string; // absolute, with the leading "/"
  bytes: Uint8Array;
}

export interface PackedAsset {
  path: string;
  brotli: Uint8Array;
  size: number;
  sha256: string; // hex, of the decompressed bytes
}

export interface AssetSet {
  assets: PackedAsset[];
  // "'sha256-<base64>'" for each script, for script-src.
  scriptHashes: string[];
}

function compress(bytes: Uint8Array): Uint8Array {
  return brotliCompressSync(bytes, {
    params: {
      [constants.BROTLI_PARAM_QUALITY]: constants.BROTLI_MAX_QUALITY,
      [constants.BROTLI_PARAM_LGWIN]: constants.BROTLI_MAX_WINDOW_BITS,
      [constants.BROTLI_PARAM_SIZE_HINT]: bytes.length,
    },
  });
}

export function scriptHash(bytes: Uint8Array): string {
  return `'sha256-${createHash('sha256').update(bytes).digest('base64')}'`;
}

export function packAssets(files: readonly PageFile[]): AssetSet {
  const sorted = [...files].sort((a, b) => (a.path < b.path ? -1 : a.path > b.path ? 1 : 0));
  return {
    assets: sorted.map((file) => ({
      path: file.path,
      brotli: compress(file.bytes),
      size: file.bytes.length,
      sha256: createHash('sha256').update(file.bytes).digest('hex'),
    })),
    scriptHashes: sorted.filter((file) => file.path.endsWith('.js')).map((file) => scriptHash(file.bytes)),
  };
}

// The table without the bytes, for people and scripts.
export function manifest(set: AssetSet): unknown {
  return {
    assets: set.assets.map((a) => ({ path: a.path, storedBytes: a.brotli.length, size: a.size, sha256: a.sha256 })),
    scriptHashes: set.scriptHashes,
  };
}

const cString = (text: string) => JSON.stringify(text);

function byteRows(bytes: Uint8Array): string {
  const rows: string[] = [];
  for (let i = 0; i < bytes.length; i += 16) {
    rows.push(`    ${Array.from(bytes.subarray(i, i + 16), (b) => `0x${b.toString(16).padStart(2, '0')}`).join(', ')},`);
  }
  return rows.join('\n');
}

// A self-contained header: byte arrays rather than string literals, which
// -Wpedantic limits to 64 KiB.
export function cppHeader(set: AssetSet): string {
  const arrays = set.assets
    .map((a, i) => `// ${a.path}\ninline constexpr unsigned char kAsset${i}[] = {\n${byteRows(a.brotli)}\n};`)
    .join('\n\n');
  const entries = set.assets
    .map((a, i) => `    Asset{${cString(a.path)}, kAsset${i}, ${a.size}, ${cString(a.sha256)}},`)
    .join('\n');
  const hashes = set.scriptHashes.map((h) => `    std::string_view{${cString(h)}},`).join('\n');
  return `// Generated from the controller page by controller/tools/bundle.ts when
// mirel-desktop is built; edits are overwritten.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <string_view>

namespace mirel::controller_assets {

struct Asset {
    std::string_view path;               // absolute, with the leading "/"
    std::span<const unsigned char> brotli; // the stored bytes
    std::size_t size;                    // bytes after decompression
    std::string_view sha256;             // hex digest of the decompressed bytes
};

${arrays}

inline constexpr std::array<Asset, ${set.assets.length}> kAssets{{
${entries}
}};

// Sources for script-src: one per script of the page.
inline constexpr std::array<std::string_view, ${set.scriptHashes.length}> kScriptHashes{{
${hashes}
}};

} // namespace mirel::controller_assets
`;
}
