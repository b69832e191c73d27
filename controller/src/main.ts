// The page's entry. It renders nothing: the controller is the whole page.

import { QWebChannel } from 'qwebchannel';

import { startController } from './controller/index.ts';
import { controllerHandlers } from './handlers/index.ts';
import { pageHost, type ShellTransport } from './host/index.ts';
import { channelTransport, openShell } from './shell_channel/index.ts';

// Inside the desktop shell the engine provides the web channel's transport
// before this script runs (a test may install a transport of its own); an
// ordinary browser has neither.
function shellTransport(): ShellTransport | undefined {
  const globals = globalThis as { __mirelShell?: ShellTransport; qt?: { webChannelTransport?: unknown } };
  if (globals.__mirelShell) return globals.__mirelShell;
  const channel = globals.qt?.webChannelTransport;
  return channel ? channelTransport(openShell(QWebChannel, channel)) : undefined;
}

const transport = shellTransport();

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
  pageHost({ localStorage, sessionStorage, crypto: { randomUUID: uuid }, console }, transport),
  controllerHandlers(),
);
addEventListener('pagehide', () => controller.stop(), { once: true });
