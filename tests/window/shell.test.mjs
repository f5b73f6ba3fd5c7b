// The shell in the real window: it mounts with the default look, sets its text in the shipped
// fonts, shows the theme background, and its dialogs open and close.
import assert from "node:assert/strict";
import { mkdtempSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { after, before, describe, it } from "node:test";

import { removeFolder } from "../../web/test-support/processes.mjs";
import { appEnvironment, startDriver, waitFor } from "./webdriver.mjs";

const repo = resolve(import.meta.dirname, "../..");
const wrenmoor = resolve(process.env.WRENMOOR_WINDOW ?? join(repo, "build/wrenmoor"));

describe("the shell in the window", { timeout: 120_000 }, () => {
  const home = mkdtempSync(join(tmpdir(), "wrenmoor-shell-window-"));
  const env = appEnvironment(home);
  let driver;
  let session;

  before(async () => {
    driver = await startDriver(env);
    session = await driver.newSession(wrenmoor);
    await session.command("POST", "/timeouts", { script: 15_000 });
    await waitFor(
      () => session.execute(`return document.querySelector("nav.top-nav") !== null`),
      15_000,
      "the navigation bar",
    );
  });

  after(async () => {
    await session?.close().catch(() => {});
    await driver?.stop();
    await removeFolder(home);
  });

  it("shows the default look with its background and the shipped fonts", async () => {
    assert.equal(
      await session.execute(`return document.documentElement.getAttribute("data-ui-theme")`),
      "softworld",
    );
    const background = await session.executeAsync(`
      const done = arguments[arguments.length - 1];
      const picture = new Image();
      picture.onload = () => done([picture.naturalWidth, picture.naturalHeight]);
      picture.onerror = () => done("failed");
      picture.src = "/ui-themes/softworld-bg.jpg";`);
    assert.deepEqual(background, [1280, 720]);
    // The fonts come once the first screen is drawn; the installed fallbacks stand in until then.
    await waitFor(
      async () => {
        const faces = await session.execute(
          `return [...document.fonts].filter((f) => f.status === "loaded").map((f) => f.family.replace(/"/g, ""))`,
        );
        return faces.includes("IBM Plex Sans JP") && faces.includes("Shippori Mincho");
      },
      15_000,
      "the shipped IBM Plex Sans JP and Shippori Mincho faces to load",
    );
  });

  it("opens the theme dialog from the navigation bar and closes it with Escape", async () => {
    const button = await session.execute(
      `return [...document.querySelectorAll("nav.top-nav button")].find((b) => b.textContent === "見た目")`,
    );
    await session.click(button);
    await waitFor(() =>
      session.execute(`return document.querySelector('[role="dialog"]') !== null`),
    );
    await session.command("POST", "/actions", {
      actions: [
        {
          type: "key",
          id: "keyboard",
          actions: [
            { type: "keyDown", value: "\uE00C" },
            { type: "keyUp", value: "\uE00C" },
          ],
        },
      ],
    });
    await waitFor(() =>
      session.execute(`return document.querySelector('[role="dialog"]') === null`),
    );
  });
});
