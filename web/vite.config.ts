import { defineConfig } from "vitest/config";
import react from "@vitejs/plugin-react";
import type { Plugin } from "vite";

/**
 * The font packages offer every face as woff2 and, for old browsers, woff. Both webviews read
 * woff2, so the woff fallbacks are dropped before Vite collects the files they name.
 */
function woff2Only(): Plugin {
  return {
    name: "wrenmoor-woff2-only",
    enforce: "pre",
    transform(code, id) {
      if (!/[\\/]@fontsource[\\/].*\.css$/.test(id)) return null;
      return {
        code: code.replace(/,\s*url\([^)]*\.woff\)\s*format\(["']woff["']\)/g, ""),
        map: null,
      };
    },
  };
}

export default defineConfig({
  plugins: [woff2Only(), react()],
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
