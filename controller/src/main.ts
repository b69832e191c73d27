// The page's entry. It renders nothing: the controller is the whole page.

import { startController } from './controller/index.ts';
import { pageHost, type ShellTransport } from './host/index.ts';

// The desktop shell's web host installs its transport before this script
// runs; an ordinary browser has none.
const transport = (globalThis as { __mirelShell?: ShellTransport }).__mirelShell;

if (transport && navigator.platform.includes('Mac')) {
  document.documentElement.classList.add('native-macos');
}

function uuid(): string {
  if (typeof crypto.randomUUID === 'function') return crypto.randomUUID();
  // randomUUID needs a secure context; a custom scheme may not count as one.
  const bytes = crypto.getRandomValues(new Uint8Array(16));
  bytes[6] = (bytes[6]! & 0x0f) | 0x40;
  bytes[8] = (bytes[8]! & 0x3f) | 0x80;
  const hex = Array.from(bytes, (b) => b.toString(16).padStart(2, '0')).join('');
  return `${hex.slice(0, 8)}-${hex.slice(8, 12)}-${hex.slice(12, 16)}-${hex.slice(16, 20)}-${hex.slice(20)}`;
}

const controller = startController(
  pageHost({ localStorage, crypto: { randomUUID: uuid }, console }, transport),
);
addEventListener('pagehide', () => controller.stop(), { once: true });
