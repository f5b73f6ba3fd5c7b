import { expect } from "vitest";

/** What `promise` was refused with; a promise that is kept fails the test instead. */
export function rejection<E = unknown>(promise: Promise<unknown>): Promise<E> {
  return promise.then(
    () => expect.unreachable("the operation should have been refused"),
    (error: unknown) => error as E,
  );
}
