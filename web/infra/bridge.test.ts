import { createServer, type Server } from "node:http";
import type { AddressInfo } from "node:net";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { httpInvoke } from "./bridge";

// A stand-in for a broken transport (a proxy, a crashed server's leftovers), not for the host:
// it answers each call with the status and body that the call's command name spells.
let server: Server;
let baseUrl: string;

beforeAll(async () => {
  server = createServer((request, response) => {
    const [status, ...body] = decodeURIComponent(request.url?.split("/").pop() ?? "").split("/");
    response.writeHead(Number(status), { "Content-Type": "text/plain" });
    response.end(body.join("/"));
  });
  await new Promise<void>((resolve) => server.listen(0, "127.0.0.1", resolve));
  baseUrl = `http://127.0.0.1:${(server.address() as AddressInfo).port}`;
});

afterAll(() => new Promise<void>((resolve) => server.close(() => resolve())));

describe("the HTTP bridge", () => {
  it.each([
    [
      "a successful reply that is not JSON",
      "200/<html>",
      "ipc transport: HTTP 200: the reply is not JSON",
    ],
    ["an empty successful reply", "200/", "ipc transport: HTTP 200: the reply is not JSON"],
    [
      "a failed reply that is not JSON",
      "502/Bad Gateway",
      "ipc transport: HTTP 502: the reply is not JSON",
    ],
    ["a failed JSON reply without an error text", "400/{}", "ipc transport: HTTP 400"],
  ])("rejects %s with a transport text", async (_name, reply, error) => {
    const invoke = httpInvoke(baseUrl, "token");
    await expect(invoke(reply)).rejects.toBe(error);
  });

  it("resolves a successful JSON reply, null included, as the command's result", async () => {
    const invoke = httpInvoke(baseUrl, "token");
    await expect(invoke("200/null")).resolves.toBeNull();
    await expect(invoke("200/[1]")).resolves.toEqual([1]);
  });
});
