// Each component test starts from an empty document and empty page-local storage.
import { cleanup, configure } from "@testing-library/react";
import { afterEach } from "vitest";

// Pages wait on a real host; on a busy machine a save and its reload can take over a second.
configure({ asyncUtilTimeout: 5000 });

afterEach(() => {
  cleanup();
  localStorage.clear();
  document.documentElement.removeAttribute("data-ui-theme");
});
