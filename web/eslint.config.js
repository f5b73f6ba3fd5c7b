// Lint for the page. Besides the usual TypeScript and hook rules it keeps the layers apart:
// domain code knows neither React nor the transport, and user-interface code writes no SQL.
import reactHooks from "eslint-plugin-react-hooks";
import tseslint from "typescript-eslint";

const react = {
  regex: "^react(-dom)?(/.*)?$",
  message: "Domain code is independent of the user interface.",
};
const infra = {
  regex: "(^|/)infra(/|$)",
  message: "Domain code reaches the database only through the AppSqlClient it is given.",
};
const storage = {
  regex: "(^|/)infra/(bridge|host-database|sql-client|app-database)$",
  message: "Pages use services from the composition root, never the database or the bridge.",
};
const sql =
  "/\\b(SELECT\\s[\\s\\S]*\\sFROM|INSERT\\s+INTO|UPDATE\\s+\\w+\\s+SET|DELETE\\s+FROM|PRAGMA)\\b/i";
const sqlMessage = "SQL belongs in repositories under domain/, not in the user interface.";

export default tseslint.config(
  { ignores: ["dist/**", "node_modules/**"] },
  tseslint.configs.recommended,
  reactHooks.configs.flat.recommended,
  {
    files: ["domain/**/*.{ts,tsx}"],
    rules: { "no-restricted-imports": ["error", { patterns: [react, infra] }] },
  },
  {
    // Domain tests run against the real host, so they may open a client through infra.
    files: ["domain/**/*.test.{ts,tsx}"],
    rules: { "no-restricted-imports": ["error", { patterns: [react] }] },
  },
  {
    files: ["ui/**/*.{ts,tsx}"],
    rules: {
      "no-restricted-imports": ["error", { patterns: [storage] }],
      "no-restricted-syntax": [
        "error",
        { selector: `Literal[value=${sql}]`, message: sqlMessage },
        { selector: `TemplateElement[value.raw=${sql}]`, message: sqlMessage },
      ],
    },
  },
);
