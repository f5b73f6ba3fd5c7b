import { defineConfig } from "vitest/config";
import react from "@vitejs/plugin-react";

export default defineConfig({
  plugins: [react()],
  build: {
    outDir: "dist",
    emptyOutDir: true,
    // The host serves every file from its compiled asset table; inline nothing as data: URLs
    // so the content security policy stays simple.
    assetsInlineLimit: 0,
  },
  test: {
    exclude: ["node_modules/**", "dist/**"],
    testTimeout: 20000,
    hookTimeout: 30000,
    // Domain and infrastructure tests run in Node; component tests (*.test.tsx) in a DOM.
    projects: [
      { extends: true, test: { name: "node", include: ["**/*.test.ts"] } },
      {
        extends: true,
        test: {
          name: "dom",
          include: ["**/*.test.tsx"],
          environment: "jsdom",
          setupFiles: ["test-support/dom-setup.ts"],
        },
      },
    ],
  },
});
