// The page's access to the local model listing. One `runtime_status` request
// at a time: the back end refuses a second model request while one runs, so
// callers that ask meanwhile share the outstanding one.

import type { Host } from '../host/index.ts';
import { LOCAL_MODEL_BUSY, OPEN_DESKTOP_APP } from '../sentences/index.ts';

export interface ModelEntry {
  id: string;
  name?: string;
  installed?: boolean;
  compatible?: boolean;
  capabilities?: string[];
  voices?: string[];
  contextSize?: number;
  contextSizes?: number[];
  loaded?: boolean;
  downloadBytes?: number;
  recommended?: boolean;
  canDownload?: unknown;
  bestMatch?: unknown;
  recommendationReason?: unknown;
  [other: string]: unknown;
}

export interface RuntimeListing {
  supported: boolean;
  models: ModelEntry[];
  [other: string]: unknown;
}

export type RuntimeState = 'loading' | 'online' | 'offline';

export function createRuntimeStatusFetcher(host: Host): () => Promise<RuntimeListing> {
  let outstanding: Promise<RuntimeListing> | null = null;
  return () => {
    if (!host.inShell) return Promise.reject(new Error(OPEN_DESKTOP_APP));
    if (outstanding) return outstanding;
    const request = host.invoke('runtime_status') as Promise<RuntimeListing>;
    outstanding = request;
    const clear = () => {
      if (outstanding === request) outstanding = null;
    };
    request.then(clear, clear);
    return request;
  };
}

// The last listing of the page's run, kept in the window's session storage.
// The page is loaded again when it stops answering or its renderer ends,
// while the widget stays open: a page that started from no listing would
// tell the widget that no model is installed, and the widget would close,
// until its own listing came (late, while a turn of the page before still
// holds the model client). The first page of a run starts from none.
export const CARRIED_LISTING_KEY = 'mirel.runtime.v1';

interface SessionStorage {
  getItem(key: string): string | null;
  setItem(key: string, value: string): void;
}

export function carriedListing(session: SessionStorage): RuntimeListing | null {
  try {
    const value: unknown = JSON.parse(session.getItem(CARRIED_LISTING_KEY) ?? 'null');
    const listing = value as RuntimeListing | null;
    return typeof listing === 'object' && listing !== null && Array.isArray(listing.models) ? listing : null;
  } catch {
    return null;
  }
}

// A listing that cannot be kept costs only the carry-over.
export function carryListing(session: SessionStorage, listing: RuntimeListing): void {
  try {
    session.setItem(CARRIED_LISTING_KEY, JSON.stringify(listing));
  } catch {
    // Nothing else depends on it.
  }
}

export const usableModels = (listing: RuntimeListing | null): ModelEntry[] =>
  (listing?.models ?? []).filter((model) => model.installed === true && model.compatible === true);

// A rejected command carries its sentence as an Error or as the bare value.
export function failureText(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

export interface RuntimeFields {
  runtime: RuntimeListing | null;
  runtimeError: string;
  installedModels: string[];
  runtimeState: RuntimeState;
}

// Refreshes the listing into the store. A failure keeps the last listing for
// the menu, but leaves no installed model, so no agent is available. A
// listing refused only because another model request runs (a chat turn) says
// nothing about the models: the state stays loading and the listing is asked
// for again through `retryWhenBusy`.
export function createRefreshModels(
  fetch: () => Promise<RuntimeListing>,
  set: (change: Partial<RuntimeFields>) => void,
  retryWhenBusy: (again: () => void) => void,
): () => Promise<void> {
  const refresh = async () => {
    set({ runtimeState: 'loading' });
    try {
      const listing = await fetch();
      set({
        runtime: listing,
        installedModels: usableModels(listing).map((model) => model.id),
        runtimeState: listing.supported === true ? 'online' : 'offline',
      });
    } catch (error) {
      if (failureText(error) === LOCAL_MODEL_BUSY) {
        retryWhenBusy(() => void refresh());
        return;
      }
      set({ runtimeError: failureText(error), runtimeState: 'offline', installedModels: [] });
    }
  };
  return refresh;
}
