// The controller's one store. A change replaces fields of the state, the
// derived view is recomputed at once, and the reactions whose inputs changed
// are queued. One first-in first-out queue, drained only by the outermost
// change: a change made inside a reaction is queued behind the reactions
// already waiting instead of running them re-entrantly, so every reaction
// sees each view in the order the changes were made and none sees one twice.

export interface Reaction<V> {
  name: string;
  // The values the reaction depends on, compared one by one with Object.is.
  // An empty list makes a reaction that runs once, when it is added.
  inputs: (view: V) => readonly unknown[];
  run: (view: V) => void;
}

export type ReactionFailure = (name: string, error: unknown) => void;

export interface Store<S extends object, V> {
  state(): S;
  // The state with its derived values, as of the last change.
  view(): V;
  // Fields whose value is the same (Object.is) as now are not a change.
  set(change: Partial<S> | ((state: S) => Partial<S>)): void;
  // Adds a reaction after the others and queues its first run. Returns the
  // function that removes it; its queued runs are dropped.
  react(reaction: Reaction<V>): () => void;
  // Runs `body` with the queue held, so that reactions queued inside it run
  // in their declared order after it returns.
  batch(body: () => void): void;
}

interface Entry<V> {
  reaction: Reaction<V>;
  last: readonly unknown[];
  active: boolean;
}

function sameInputs(a: readonly unknown[], b: readonly unknown[]): boolean {
  if (a.length !== b.length) return false;
  for (let i = 0; i < a.length; i++) {
    if (!Object.is(a[i], b[i])) return false;
  }
  return true;
}

export function createStore<S extends object, V>(
  initial: S,
  derive: (state: S) => V,
  onFailure: ReactionFailure,
): Store<S, V> {
  let current = initial;
  let currentView = derive(initial);
  let entries: Entry<V>[] = [];
  const queue: { entry: Entry<V>; view: V }[] = [];
  let depth = 0;

  const drain = () => {
    if (depth > 0) return;
    depth++;
    try {
      for (let next = queue.shift(); next; next = queue.shift()) {
        if (!next.entry.active) continue;
        try {
          next.entry.reaction.run(next.view);
        } catch (error) {
          onFailure(next.entry.reaction.name, error);
        }
      }
    } finally {
      depth--;
    }
  };

  const schedule = () => {
    for (const entry of entries) {
      const inputs = entry.reaction.inputs(currentView);
      if (sameInputs(entry.last, inputs)) continue;
      entry.last = inputs;
      queue.push({ entry, view: currentView });
    }
  };

  return {
    state: () => current,
    view: () => currentView,
    set(change) {
      const patch = typeof change === 'function' ? change(current) : change;
      const changed = (Object.keys(patch) as (keyof S)[]).some((key) => !Object.is(current[key], patch[key]));
      if (!changed) return;
      current = { ...current, ...patch };
      currentView = derive(current);
      schedule();
      drain();
    },
    react(reaction) {
      const entry: Entry<V> = { reaction, last: reaction.inputs(currentView), active: true };
      entries = [...entries, entry];
      queue.push({ entry, view: currentView });
      drain();
      return () => {
        entry.active = false;
        entries = entries.filter((e) => e !== entry);
      };
    },
    batch(body) {
      depth++;
      try {
        body();
      } finally {
        depth--;
      }
      drain();
    },
  };
}
