// One entry of the view table: how a view's page is made from the shell's context. It lives
// apart from the table itself so that the areas supplying entries never import the table.
import { createElement, lazy, type ComponentType, type ReactElement } from "react";
import type { ShellContext } from "./shell-context";

export interface PageEntry {
  render(shell: ShellContext): ReactElement;
}

export function page<P extends object>(
  Page: ComponentType<P>,
  props: (shell: ShellContext) => P,
  key?: (shell: ShellContext) => string,
): PageEntry {
  return { render: (shell) => <Page key={key?.(shell)} {...props(shell)} /> };
}

const preloads: (() => Promise<unknown>)[] = [];

/**
 * A page whose code is loaded on its own. Once loaded (by `preloadPages` or a first visit) it
 * renders at once: a lazy component would suspend on every first render, and React holds a
 * suspended view back for a while even when the code is already there.
 */
export function lazyPage<P extends object>(
  load: () => Promise<{ default: ComponentType<P> }>,
): ComponentType<P> {
  let loaded: ComponentType<P> | null = null;
  let loading: Promise<{ default: ComponentType<P> }> | null = null;
  const preload = () =>
    (loading ??= load().then(
      (module) => {
        loaded = module.default;
        return module;
      },
      (error: unknown) => {
        loading = null; // a failed fetch may be tried again on the next visit
        throw error;
      },
    ));
  preloads.push(preload);
  const Lazy = lazy(preload);
  return (props: P) => createElement(loaded ?? Lazy, props);
}

/** Loads every lazily loaded page's code, so that opening one later shows it at once. */
export function preloadPages(): Promise<unknown> {
  return Promise.allSettled(preloads.map((preload) => preload()));
}
