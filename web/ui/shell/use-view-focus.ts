// After each change of view, focus goes to the new page's main heading, so a screen reader says
// where the owner now is. Pages load lazily and may draw their heading a moment later.
import { useEffect, useRef, type RefObject } from "react";

/** How long a page may take to draw its heading before focus stays where it is. */
const HEADING_WAIT_MS = 5000;

function focusHeading(column: HTMLElement): boolean {
  const heading = column.querySelector<HTMLElement>("h1, h2");
  if (!heading) return false;
  if (!heading.hasAttribute("tabindex")) heading.tabIndex = -1;
  heading.focus();
  return true;
}

export function useViewFocus(view: string, column: RefObject<HTMLElement | null>) {
  const first = useRef(true);
  useEffect(() => {
    // The first view is where the page starts; the owner has not moved yet.
    if (first.current) {
      first.current = false;
      return;
    }
    const element = column.current;
    if (!element || focusHeading(element)) return;
    const observer = new MutationObserver(() => {
      if (focusHeading(element)) stop();
    });
    const timer = window.setTimeout(() => stop(), HEADING_WAIT_MS);
    const stop = () => {
      observer.disconnect();
      window.clearTimeout(timer);
    };
    observer.observe(element, { childList: true, subtree: true });
    return stop;
  }, [view, column]);
}
