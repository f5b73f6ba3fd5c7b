// Each component test starts from an empty document and empty page-local storage.
import { cleanup, configure } from "@testing-library/react";
import { afterEach } from "vitest";

// Pages wait on a real host; on a busy machine a save and its reload can take seconds.
configure({ asyncUtilTimeout: 10_000 });

afterEach(() => {
  cleanup();
  localStorage.clear();
  document.documentElement.removeAttribute("data-ui-theme");
});
