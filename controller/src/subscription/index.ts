// A subscription to a shell event. The shell's listen call completes later
// than it is made, so a subscription can be ended before it is in place: the
// "ended" flag makes the late completion end it at once instead of leaking a
// listener that nothing will ever remove.

import type { Unlisten } from '../host/index.ts';

export interface Subscription {
  readonly ended: boolean;
  end(): void;
}

export interface SubscribeOptions {
  // Runs once the listener is in place (never after an end).
  onReady?: () => void;
  onError?: (error: unknown) => void;
}

export function subscribe(listen: () => Promise<Unlisten>, options: SubscribeOptions = {}): Subscription {
  let ended = false;
  let unlisten: Unlisten | null = null;
  listen().then(
    (stop) => {
      if (ended) {
        stop();
        return;
      }
      unlisten = stop;
      options.onReady?.();
    },
    (error: unknown) => options.onError?.(error),
  );
  return {
    get ended() {
      return ended;
    },
    end() {
      if (ended) return;
      ended = true;
      const stop = unlisten;
      unlisten = null;
      stop?.();
    },
  };
}
