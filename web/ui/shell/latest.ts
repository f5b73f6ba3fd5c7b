// Tickets for operations that may overlap, so that one finishing late can tell whether a later
// one was started since its own and step aside.
export interface LatestTickets {
  /** Starts an operation and gives its ticket. */
  take(): number;
  /** Whether no operation was started after the one holding this ticket. */
  isLatest(ticket: number): boolean;
}

export function latestTickets(): LatestTickets {
  let last = 0;
  return {
    take: () => ++last,
    isLatest: (ticket) => ticket === last,
  };
}
