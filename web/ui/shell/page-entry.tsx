// One entry of the view table: how a view's page is made from the shell's context. It lives
// apart from the table itself so that the areas supplying entries never import the table.
import type { ComponentType, LazyExoticComponent, ReactElement } from "react";
import type { ShellContext } from "./shell-context";

export interface PageEntry {
  render(shell: ShellContext): ReactElement;
}

export function page<P extends object>(
  Page: LazyExoticComponent<ComponentType<P>>,
  props: (shell: ShellContext) => P,
  key?: (shell: ShellContext) => string,
): PageEntry {
  return { render: (shell) => <Page key={key?.(shell)} {...props(shell)} /> };
}
