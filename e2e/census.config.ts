import { defineConfig } from "@playwright/test";
import base from "./playwright.config";

// The page census (make bench): a measurement, not a test of behaviour.
export default defineConfig({ ...base, testDir: "census", timeout: 300_000 });
