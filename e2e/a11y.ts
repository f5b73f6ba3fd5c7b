// Accessibility check for journeys: a view passes when axe finds no serious or critical issue.
import AxeBuilder from "@axe-core/playwright";
import { expect, type Page } from "@playwright/test";

export async function expectAccessible(page: Page): Promise<void> {
  // Cards fade in; their colours are judged once they stand still (endless bobbing aside). A card
  // drawn while an earlier one fades starts its own fade, so wait until a frame starts none.
  await page.evaluate(async () => {
    const fading = () =>
      document
        .getAnimations()
        .filter(
          (animation) =>
            animation.playState !== "finished" &&
            animation.effect?.getComputedTiming().endTime !== Infinity,
        );
    for (let round = 0; round < 20; round++) {
      await Promise.all(fading().map((animation) => animation.finished.catch(() => undefined)));
      await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
      if (fading().length === 0) return;
    }
  });
  const { violations } = await new AxeBuilder({ page }).analyze();
  const serious = violations
    .filter((violation) => violation.impact === "serious" || violation.impact === "critical")
    .map(
      (violation) =>
        `${violation.id}: ${violation.help} at ${violation.nodes.map((node) => node.target.join(" ")).join(", ")}`,
    );
  expect(serious).toEqual([]);
}
