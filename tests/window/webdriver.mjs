// A small WebDriver client for the real window: WebKitWebDriver starts `wrenmoor --automation`
// and drives its one webview. Every request has a time limit, so a hang fails instead of stalling.
import { spawn } from "node:child_process";
import { mkdirSync } from "node:fs";
import { createServer } from "node:net";
import { dirname, join, resolve } from "node:path";

import { stopProcessTree } from "../../web/test-support/processes.mjs";

const REQUEST_MS = 30_000;
const ELEMENT = "element-6066-11e4-a52e-4f735466cecf";

async function freePort() {
  const server = createServer();
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  const { port } = server.address();
  await new Promise((resolve) => server.close(resolve));
  return port;
}

async function request(base, method, path, body) {
  const response = await fetch(`${base}${path}`, {
    method,
    headers: { "Content-Type": "application/json" },
    body: body === undefined ? undefined : JSON.stringify(body),
    signal: AbortSignal.timeout(REQUEST_MS),
  });
  const { value } = await response.json();
  if (!response.ok) {
    const error = new Error(`${method} ${path}: ${value.error}: ${value.message}`);
    error.code = value.error;
    throw error;
  }
  return value;
}

export class Session {
  constructor(base, id) {
    this.base = base;
    this.id = id;
  }

  command(method, path, body) {
    return request(this.base, method, `/session/${this.id}${path}`, body);
  }

  /** Runs `script` (a function body; `arguments` holds `args`) in the page. */
  execute(script, ...args) {
    return this.command("POST", "/execute/sync", { script, args });
  }

  /** Like execute, for a script that ends by calling its last argument with the result. */
  executeAsync(script, ...args) {
    return this.command("POST", "/execute/async", { script, args });
  }

  /** Calls a host command through the page's bridge; resolves with the page's answer envelope. */
  invoke(command, args) {
    return this.post(args === undefined ? { command } : { command, args });
  }

  /** Posts `message` to the bridge as JSON text, as the page does; resolves with the answer. */
  post(message) {
    return this.executeAsync(
      `const done = arguments[arguments.length - 1];
       window.webkit.messageHandlers.wrenmoor.postMessage(JSON.stringify(arguments[0]))
         .then((text) => done(JSON.parse(text)), (e) => done({ thrown: String(e) }));`,
      message,
    );
  }

  click(element) {
    return this.command("POST", `/element/${element[ELEMENT]}/click`, {});
  }

  /** Clicks `element` while holding the given WebDriver key codes. */
  clickWithKeys(element, keys) {
    const pauses = [
      { type: "pause", duration: 0 },
      { type: "pause", duration: 0 },
    ];
    return this.command("POST", "/actions", {
      actions: [
        {
          type: "key",
          id: "keyboard",
          actions: [
            ...keys.map((value) => ({ type: "keyDown", value })),
            ...pauses,
            ...keys.map((value) => ({ type: "keyUp", value })),
          ],
        },
        {
          type: "pointer",
          id: "mouse",
          parameters: { pointerType: "mouse" },
          actions: [
            { type: "pointerMove", origin: element, x: 0, y: 0 },
            { type: "pointerDown", button: 0 },
            { type: "pointerUp", button: 0 },
            { type: "pause", duration: 0 },
          ],
        },
      ],
    });
  }

  close() {
    return request(this.base, "DELETE", `/session/${this.id}`);
  }
}

// Mesa's shader cache lives beside the build, out of the homes the tests remove: nothing looks
// at it, the web process writes it late, and a warm one keeps every launch quick.
const shaderCache = join(
  dirname(
    resolve(process.env.WRENMOOR_WINDOW ?? join(import.meta.dirname, "../../build/wrenmoor")),
  ),
  "test-shader-cache",
);

/**
 * The environment for an app whose configuration, data and cache homes are fresh folders under
 * `home`.
 */
export function appEnvironment(home) {
  const env = { ...process.env, NO_AT_BRIDGE: "1", MESA_SHADER_CACHE_DIR: shaderCache };
  for (const [name, dir] of [
    ["XDG_CONFIG_HOME", "config"],
    ["XDG_DATA_HOME", "data"],
    ["XDG_CACHE_HOME", "cache"],
  ]) {
    env[name] = join(home, dir);
    mkdirSync(env[name], { recursive: true });
  }
  return env;
}

/**
 * Starts WebKitWebDriver with `env`, which the app it launches inherits. It leads a process
 * group of its own, which the app and the app's web processes join.
 */
export async function startDriver(env) {
  const port = await freePort();
  const base = `http://127.0.0.1:${port}`;
  const driver = spawn("WebKitWebDriver", [`--port=${port}`], {
    env,
    stdio: ["ignore", "ignore", "inherit"],
    detached: true,
  });
  const deadline = Date.now() + 10_000;
  for (;;) {
    try {
      const status = await request(base, "GET", "/status");
      if (status.ready) break;
    } catch (error) {
      if (Date.now() > deadline) {
        await stopProcessTree(driver);
        throw new Error(`WebKitWebDriver did not start: ${error.message}`);
      }
    }
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  return {
    pid: driver.pid,
    async newSession(binary) {
      const { sessionId } = await request(base, "POST", "/session", {
        capabilities: {
          alwaysMatch: { "webkitgtk:browserOptions": { binary, args: ["--automation"] } },
        },
      });
      return new Session(base, sessionId);
    },
    /** Ends the driver and every app it started; resolves once all of them have exited. */
    stop() {
      return stopProcessTree(driver);
    },
  };
}

/** Polls `probe` until it returns a truthy value or `ms` pass. */
export async function waitFor(probe, ms = 10_000, what = "condition") {
  const deadline = Date.now() + ms;
  for (;;) {
    const value = await probe();
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
}
