import { describe, expect, it } from "vitest";
import { refreshLog, type Change } from "./local-changes";

interface Data {
  design: string;
  agents: string;
}
const setDesign =
  (design: string): Change<Data> =>
  (current) => ({ ...current, design });
const SHOWN: Data = { design: "shown", agents: "shown" };
const LOADED = { design: "host", agents: "host" };

describe("a refresh and the local changes around it", () => {
  it.each([
    [
      "a change made while it is out wins over its copy",
      "during",
      { design: "local", agents: "host" },
    ],
    ["a change made before it started yields to what it read", "before", LOADED],
    ["a change made after it was taken in is not its business", "after", LOADED],
  ])("%s", (_rule, when, expected) => {
    const log = refreshLog<Data>();
    if (when === "before") log.record(setDesign("local"));
    const ticket = log.start();
    if (when === "during") log.record(setDesign("local"));
    const merge = log.finish(ticket, LOADED)!;
    if (when === "after") log.record(setDesign("local"));
    expect(merge(SHOWN)).toEqual(expected);
  });

  it("takes in only the latest refresh started", () => {
    const log = refreshLog<Data>();
    const older = log.start();
    const latest = log.start();
    log.record(setDesign("local"));
    expect(log.finish(older, LOADED)).toBeNull();
    expect(log.finish(latest, { agents: "host" })!(SHOWN)).toEqual({
      design: "local",
      agents: "host",
    });
  });
});
