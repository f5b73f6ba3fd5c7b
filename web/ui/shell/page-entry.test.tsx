// A page loaded on its own shows at once after its code is loaded: no fallback in between.
import { render, screen } from "@testing-library/react";
import { Suspense } from "react";
import { describe, expect, it } from "vitest";
import { lazyPage } from "./page-entry";

function Greeting({ name }: { name: string }) {
  return <p>こんにちは {name}</p>;
}

describe("lazyPage", () => {
  it("suspends on a first visit before its code is loaded", async () => {
    const Page = lazyPage(async () => ({ default: Greeting }));
    render(
      <Suspense fallback={<p>読み込み中…</p>}>
        <Page name="A" />
      </Suspense>,
    );
    expect(screen.getByText("読み込み中…")).toBeTruthy();
    expect(await screen.findByText("こんにちは A")).toBeTruthy();
  });

  it("renders in the same pass once preloaded, and a failed load may be tried again", async () => {
    let attempts = 0;
    const Page = lazyPage(async () => {
      attempts += 1;
      if (attempts === 1) throw new Error("offline");
      return { default: Greeting };
    });
    const { preloadPages } = await import("./page-entry");
    await preloadPages();
    await preloadPages();
    expect(attempts).toBe(2);
    render(
      <Suspense fallback={<p>読み込み中…</p>}>
        <Page name="B" />
      </Suspense>,
    );
    expect(screen.queryByText("読み込み中…")).toBeNull();
    expect(screen.getByText("こんにちは B")).toBeTruthy();
  });
});
