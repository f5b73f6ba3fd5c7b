// Refreshes may overlap (start-up, "ホーム", a page's refresh-then-go), and a local change may land
// while one is out. Only the latest refresh started is taken in, so an older one finishing last
// cannot put back records a later one replaced; and the local changes made since it started are
// made again over what it read, so its older copy of a record cannot undo them.

/** A local change of the shell's data; it sets values, so making it twice is the same as once. */
export type Change<T> = (current: T) => T;

export interface RefreshLog<T> {
  /** Starts a refresh and gives its ticket. */
  start(): number;
  /** Notes a local change, to be made again over a refresh that is out. */
  record(change: Change<T>): void;
  /**
   * How to take in what the refresh with this ticket loaded, or null when a later refresh was
   * started meanwhile.
   */
  finish(ticket: number, loaded: Partial<T>): Change<T> | null;
}

export function refreshLog<T>(): RefreshLog<T> {
  let last = 0;
  // The changes made since the latest refresh started; null while none is out.
  let since: Change<T>[] | null = null;
  return {
    start() {
      since = [];
      return ++last;
    },
    record(change) {
      since?.push(change);
    },
    finish(ticket, loaded) {
      if (ticket !== last) return null;
      const changes = since ?? [];
      since = null;
      return (current) => changes.reduce((data, change) => change(data), { ...current, ...loaded });
    },
  };
}
