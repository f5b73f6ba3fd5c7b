// The real desktop window under Xvfb, driven through WebDriver: start-up order, the command
// bridge, the navigation lock, the link-opening service, downloads, file drops and page-local
// storage across a restart. Each run gets fresh configuration, data and cache homes.
import assert from "node:assert/strict";
import { spawn, spawnSync } from "node:child_process";
import {
  chmodSync,
  existsSync,
  mkdirSync,
  mkdtempSync,
  readdirSync,
  readFileSync,
  writeFileSync,
} from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { after, before, describe, it } from "node:test";

import {
  command,
  descendants,
  isRunning,
  removeFolder,
  stopProcessTree,
} from "../../web/test-support/processes.mjs";
import { appEnvironment, startDriver, waitFor } from "./webdriver.mjs";

const repo = resolve(import.meta.dirname, "../..");
const wrenmoor = resolve(process.env.WRENMOOR_WINDOW ?? join(repo, "build/wrenmoor"));
const dropFile = resolve(process.env.WRENMOOR_DROP_FILE ?? join(repo, "build/tests/drop_file"));
const IDENTIFIER = "local.wrenmoor.companyos";
const ENTRY = "wrenmoor://app/index.html";
// Long enough for a navigation or a launch the app wrongly allowed to have happened.
const SETTLE_MS = 1000;

const sleep = (ms) => new Promise((done) => setTimeout(done, ms));

/** A fresh home whose default handler for every scheme records the URLs it is asked to open. */
function makeHome() {
  const home = mkdtempSync(join(tmpdir(), "wrenmoor-window-"));
  const env = appEnvironment(home);
  const dirs = {
    home,
    env,
    config: env.XDG_CONFIG_HOME,
    data: env.XDG_DATA_HOME,
    downloads: join(home, "downloads"),
    opened: join(home, "opened.txt"),
  };
  mkdirSync(join(dirs.data, "applications"), { recursive: true });
  const recorder = join(home, "record-link");
  writeFileSync(recorder, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${dirs.opened}'\n`);
  chmodSync(recorder, 0o755);
  const types = ["http", "https", "mailto", "tel", "ftp", "file", "javascript"]
    .map((scheme) => `x-scheme-handler/${scheme}`)
    .concat("text/plain", "text/html");
  writeFileSync(
    join(dirs.data, "applications", "link-recorder.desktop"),
    `[Desktop Entry]\nType=Application\nName=Link recorder\nExec=${recorder} %u\nMimeType=${types.join(";")};\n`,
  );
  writeFileSync(
    join(dirs.config, "mimeapps.list"),
    `[Default Applications]\n${types.map((type) => `${type}=link-recorder.desktop`).join("\n")}\n`,
  );
  writeFileSync(join(dirs.config, "user-dirs.dirs"), `XDG_DOWNLOAD_DIR="${dirs.downloads}"\n`);
  return dirs;
}

function opened(dirs) {
  if (!existsSync(dirs.opened)) return [];
  // A URL counts once its whole line has been written.
  return readFileSync(dirs.opened, "utf8").split("\n").slice(0, -1);
}

function topLevelWindowId() {
  const tree = spawnSync("xwininfo", ["-root", "-children"], { encoding: "utf8", timeout: 5000 });
  const line = tree.stdout.split("\n").find((l) => l.includes(`"Wrenmoor": ("${IDENTIFIER}"`));
  assert.ok(line, `no top-level window of class ${IDENTIFIER}:\n${tree.stdout}`);
  return line.trim().split(/\s+/)[0];
}

describe("the wrenmoor window", { timeout: 180_000 }, () => {
  const dirs = makeHome();
  let driver;
  let session;

  const location = async () => session.execute("return location.href");
  const markPage = () => session.execute("window.__samePage = true");
  const stillSamePage = async () =>
    assert.deepEqual(await session.execute("return [location.href, window.__samePage === true]"), [
      ENTRY,
      true,
    ]);

  /** Puts a link in the page and returns its element reference. */
  const link = (href, target) =>
    session.execute(
      `document.getElementById("probe-link")?.remove();
       const a = Object.assign(document.createElement("a"), { id: "probe-link", href: arguments[0], textContent: "link" });
       if (arguments[1]) a.target = arguments[1];
       document.body.prepend(a);
       return a;`,
      href,
      target,
    );

  before(async () => {
    driver = await startDriver(dirs.env);
    session = await driver.newSession(wrenmoor);
    await session.command("POST", "/timeouts", { pageLoad: 3000, script: 15_000 });
    await waitFor(async () => (await location()) === ENTRY, 15_000, "the entry page");
  });

  /** Ends the session, and so the app, and waits until the app and its helpers have quit. */
  const quitApp = async () => {
    const processes = descendants(driver.pid);
    await session.close();
    session = undefined;
    await waitFor(() => !processes.some(isRunning), 15_000, "the app to quit");
  };

  after(async () => {
    if (session) await quitApp().catch(() => {});
    await driver?.stop();
    await removeFolder(dirs.home);
  });

  it("opens index.html from the asset table at 1280 × 800, never smaller than 960 × 640", async () => {
    await waitFor(() =>
      session.execute(`return document.getElementById("root")?.childElementCount > 0`),
    );
    assert.equal(await session.execute("return document.title"), "Wrenmoor");

    const id = topLevelWindowId();
    const info = spawnSync("xwininfo", ["-id", id], { encoding: "utf8", timeout: 5000 }).stdout;
    assert.match(info, /Width: 1280\n/);
    assert.match(info, /Height: 800\n/);
    const hints = spawnSync("xprop", ["-id", id, "WM_NORMAL_HINTS"], {
      encoding: "utf8",
      timeout: 5000,
    }).stdout;
    assert.match(hints, /program specified minimum size: 960 by 640/);

    const shrunk = await session.command("POST", "/window/rect", { width: 500, height: 300 });
    assert.deepEqual([shrunk.width, shrunk.height], [960, 640]);
    const restored = await session.command("POST", "/window/rect", { width: 1280, height: 800 });
    assert.deepEqual([restored.width, restored.height], [1280, 800]);
  });

  it("creates and migrates the database before the page first opens it", async () => {
    assert.ok(existsSync(join(dirs.config, IDENTIFIER, "wrenmoor_company.db")));
    const answer = await session.invoke("sql_select", {
      db: "sqlite:wrenmoor_company.db",
      query: "SELECT version, installed_on FROM _wrenmoor_migrations ORDER BY version",
      values: [],
    });
    assert.equal(answer.ok, true, answer.error);
    const shipped = readdirSync(join(repo, "migrations")).filter((name) => name.endsWith(".sql"));
    assert.equal(answer.value.length, shipped.length);
    const pageOpened = await session.execute("return performance.timeOrigin");
    for (const row of answer.value) {
      assert.ok(
        Date.parse(row.installed_on) <= pageOpened,
        `migration ${row.version} came after the page`,
      );
    }
  });

  it("refuses eval, outside style sheets and network connections by the page's policy", async () => {
    const outcome = await session.executeAsync(`
      const done = arguments[arguments.length - 1];
      const violated = new Set();
      document.addEventListener("securitypolicyviolation", (event) => violated.add(event.effectiveDirective));
      let evalRan = false;
      try { evalRan = eval("true"); } catch {}
      document.head.append(Object.assign(document.createElement("link"), {
        rel: "stylesheet",
        href: "https://fonts.example.com/css2?family=Noto+Sans+JP",
      }));
      fetch("https://api.example.com/v1/models").catch(() => {});
      setTimeout(() => done({ evalRan, violated: [...violated].sort() }), 1000);`);
    assert.deepEqual(outcome, {
      evalRan: false,
      violated: ["connect-src", "script-src", "style-src-elem"],
    });
  });

  it("answers every one of many concurrent bridge calls with its own result", async () => {
    const answers = await session.executeAsync(`
      const done = arguments[arguments.length - 1];
      const bridge = window.webkit.messageHandlers.wrenmoor;
      Promise.all(Array.from({ length: 20 }, (_, n) => bridge.postMessage(JSON.stringify({
        command: "sql_select",
        args: { db: "sqlite:wrenmoor_company.db", query: "SELECT $1 AS n", values: [n] },
      })).then(JSON.parse))).then(done, (e) => done(String(e)));`);
    assert.deepEqual(
      answers,
      Array.from({ length: 20 }, (_, n) => ({ ok: true, value: [{ n }] })),
    );
  });

  const refusals = [
    [
      "a command outside the permission list",
      { command: "provider_secret_get", args: { provider: "openai" } },
      "command provider_secret_get not found",
    ],
    [
      "arguments that are not an object",
      { command: "sql_load", args: ["sqlite:wrenmoor_company.db"] },
      "invalid args: the arguments must be a JSON object",
    ],
    [
      "a missing argument",
      { command: "sql_load", args: { database: "sqlite:wrenmoor_company.db" } },
      "invalid args `db` for command `sql_load`: missing required argument",
    ],
    [
      "an inline command's snake-case argument name",
      { command: "provider_secret_set", args: { provider: "openai", api_key: "sk-test" } },
      "invalid args `apiKey` for command `provider_secret_set`: missing required argument",
    ],
    [
      "a message without a command name",
      { args: {} },
      "invalid message: expected {command: string, args: object}",
    ],
  ];
  for (const [name, message, error] of refusals) {
    it(`refuses ${name} with one rejection text`, async () => {
      assert.deepEqual(await session.post(message), { ok: false, error });
    });
  }

  it("refuses a call posted as an object instead of JSON text", async () => {
    const answer = await session.executeAsync(
      `const done = arguments[arguments.length - 1];
       window.webkit.messageHandlers.wrenmoor.postMessage({ command: "app_sql_init" })
         .then((text) => done(JSON.parse(text)), (e) => done({ thrown: String(e) }));`,
    );
    assert.deepEqual(answer, {
      ok: false,
      error: "invalid message: expected the JSON text of {command: string, args: object}",
    });
  });

  it("keeps the page on the app's origin whatever tries to navigate it away", async () => {
    await markPage();
    const attempts = [
      () => session.execute(`location.href = "https://example.com/"`),
      () => session.execute(`location.href = "file:///etc/hostname"`),
      () => session.execute(`location.href = "about:blank"`),
      () =>
        session
          .execute(`return window.open("https://example.com/")`)
          .then((win) => assert.equal(win, null)),
      () => link("https://example.com/same-window").then((a) => session.click(a)),
      () => session.command("POST", "/url", { url: "https://example.com/" }).catch(() => {}),
    ];
    for (const attempt of attempts) {
      await attempt();
      await sleep(SETTLE_MS);
      await stillSamePage();
    }
    assert.deepEqual(opened(dirs), []);
  });

  it("opens http, https, mailto and tel links meant for a new window with the default handler, nothing else", async () => {
    const CTRL = "\uE009";
    const SHIFT = "\uE008";
    const ALT = "\uE00A";
    const cases = [
      { href: "https://example.com/guide", target: "_blank", opens: true },
      { href: "http://example.com/plain-http", target: "_blank", opens: true },
      { href: "mailto:owner@example.com", target: "_blank", opens: true },
      { href: "tel:+81300000000", target: "_blank", opens: true },
      { href: "https://example.com/ctrl", keys: [CTRL], opens: true },
      { href: "https://example.com/shift", keys: [SHIFT], opens: true },
      { href: "https://example.com/alt", target: "_blank", keys: [ALT], opens: false },
      { href: "ftp://example.com/file", target: "_blank", opens: false },
      { href: "file:///etc/hostname", target: "_blank", opens: false },
      { href: "https://example.com/by-script", target: "_blank", byScript: true, opens: false },
    ];
    await markPage();
    const expected = [];
    for (const { href, target, keys, byScript, opens } of cases) {
      const a = await link(href, target);
      if (byScript) await session.execute("arguments[0].click()", a);
      else if (keys) await session.clickWithKeys(a, keys);
      else await session.click(a);
      if (opens) {
        expected.push(href);
        await waitFor(
          () => opened(dirs).length === expected.length,
          10_000,
          `${href} to be opened`,
        );
      } else {
        await sleep(SETTLE_MS);
      }
      assert.deepEqual(opened(dirs), expected, href);
    }
    await stillSamePage();
  });

  it("saves files the page hands over as downloads, numbering a name already taken", async () => {
    await markPage();
    const save = await session.execute(`
      const a = Object.assign(document.createElement("a"), {
        href: URL.createObjectURL(new Blob(["成果物の本文\\n"], { type: "text/plain;charset=utf-8" })),
        download: "成果物.txt",
        textContent: "save",
      });
      document.body.prepend(a);
      return a;`);
    await session.click(save);
    await session.click(save);
    const saved = ["成果物 (1).txt", "成果物.txt"];
    const listing = () => (existsSync(dirs.downloads) ? readdirSync(dirs.downloads).sort() : []);
    await waitFor(
      () => JSON.stringify(listing()) === JSON.stringify(saved),
      10_000,
      "two downloads",
    );
    for (const name of saved) {
      await waitFor(
        () => readFileSync(join(dirs.downloads, name), "utf8") === "成果物の本文\n",
        10_000,
        `the content of ${name}`,
      );
    }
    await stillSamePage();
  });

  it("hands a dropped file to the page's own drop handler and never navigates to it", async () => {
    const file = join(dirs.home, "dropped-note.txt");
    writeFileSync(file, "a note");
    const rect = await session.command("GET", "/window/rect");
    const drop = () =>
      spawnSync(dropFile, [file, String(rect.x + 640), String(rect.y + 400)], {
        encoding: "utf8",
        timeout: 20_000,
      });

    await markPage();
    // The drop lands on a still surface of the test's own: late in a long session, drops onto
    // the live home page beneath did not reach the handler, which is not what this test is about.
    await session.execute(`
      const surface = Object.assign(document.createElement("div"), { id: "drop-surface" });
      surface.style.cssText = "position:fixed;inset:0;z-index:2147483647";
      document.body.append(surface);
      window.__drops = 0;
      window.__onDragOver = (event) => event.preventDefault();
      window.__onDrop = (event) => { event.preventDefault(); window.__drops += 1; };
      document.addEventListener("dragover", window.__onDragOver);
      document.addEventListener("drop", window.__onDrop);`);
    assert.equal(drop().status, 0, "the drag did not end");
    await waitFor(
      () => session.execute("return window.__drops === 1"),
      5000,
      "the page's drop handler",
    );
    await stillSamePage();

    // Without a handler taking it, the webview itself would open the file.
    await session.execute(`
      document.removeEventListener("dragover", window.__onDragOver);
      document.removeEventListener("drop", window.__onDrop);`);
    assert.equal(drop().status, 0, "the drag did not end");
    await sleep(SETTLE_MS);
    await stillSamePage();
  });

  it("keeps page-local storage and the database across a restart", async () => {
    await session.execute(`localStorage.setItem("wrenmoor-window-test", "kept")`);
    await session.invoke("sql_execute", {
      db: "sqlite:wrenmoor_company.db",
      query: "CREATE TABLE IF NOT EXISTS restart_probe (v TEXT)",
      values: [],
    });
    await quitApp();
    session = await driver.newSession(wrenmoor);
    await waitFor(async () => (await location()) === ENTRY, 15_000, "the entry page");
    assert.equal(
      await session.execute(`return localStorage.getItem("wrenmoor-window-test")`),
      "kept",
    );
    const tables = await session.invoke("sql_select", {
      db: "sqlite:wrenmoor_company.db",
      query: "SELECT name FROM sqlite_master WHERE name = 'restart_probe'",
      values: [],
    });
    assert.deepEqual(tables, { ok: true, value: [{ name: "restart_probe" }] });
    assert.ok(
      readdirSync(join(dirs.data, IDENTIFIER)).length > 0,
      "page data lives in the data home",
    );
  });
});

describe("starting wrenmoor", () => {
  const cases = [
    {
      name: "ends with a fatal message when no display is available",
      args: [],
      unset: ["DISPLAY", "WAYLAND_DISPLAY"],
      status: 1,
      stderr: "wrenmoor: fatal: cannot open the window: no graphical display is available\n",
    },
    {
      name: "reads no arguments",
      args: ["--port", "1"],
      unset: [],
      status: 2,
      stderr: "usage: wrenmoor\n",
    },
  ];
  for (const { name, args, unset, status, stderr } of cases) {
    it(name, async () => {
      const home = mkdtempSync(join(tmpdir(), "wrenmoor-start-"));
      const env = appEnvironment(home);
      for (const key of unset) delete env[key];
      const run = spawnSync(wrenmoor, args, { env, encoding: "utf8", timeout: 20_000 });
      await removeFolder(home);
      assert.equal(run.status, status);
      assert.equal(run.stderr, stderr);
    });
  }

  it(
    "ends with a fatal message when the page's web process dies",
    { timeout: 60_000 },
    async () => {
      const home = mkdtempSync(join(tmpdir(), "wrenmoor-crash-"));
      const env = appEnvironment(home);
      const app = spawn(wrenmoor, [], { env, stdio: ["ignore", "ignore", "pipe"], detached: true });
      let stderr = "";
      app.stderr.on("data", (chunk) => (stderr += chunk));
      const exited = new Promise((done) => app.on("exit", (code) => done(code)));
      try {
        const webProcess = await waitFor(
          () => descendants(app.pid).find((pid) => command(pid) === "WebKitWebProces"),
          15_000,
          "the web process",
        );
        await sleep(SETTLE_MS);
        process.kill(webProcess, "SIGKILL");
        const code = await Promise.race([exited, sleep(15_000).then(() => "still running")]);
        assert.equal(code, 1);
        assert.match(stderr, /wrenmoor: fatal: the page's web process crashed\n/);
      } finally {
        await stopProcessTree(app);
        await removeFolder(home);
      }
    },
  );
});

describe("launching wrenmoor again", () => {
  it(
    "brings the open window forward instead of opening a second one",
    { timeout: 60_000 },
    async () => {
      const home = mkdtempSync(join(tmpdir(), "wrenmoor-again-"));
      const env = appEnvironment(home);
      const first = spawn(wrenmoor, [], {
        env,
        stdio: ["ignore", "ignore", "inherit"],
        detached: true,
      });
      try {
        await waitFor(
          () => descendants(first.pid).find((pid) => command(pid) === "WebKitWebProces"),
          15_000,
          "the first window's web process",
        );
        const second = spawnSync(wrenmoor, [], { env, encoding: "utf8", timeout: 20_000 });
        assert.equal(second.status, 0);
        assert.equal(second.stderr, "");
        assert.ok(isRunning(first.pid));
      } finally {
        await stopProcessTree(first);
        await removeFolder(home);
      }
    },
  );
});
