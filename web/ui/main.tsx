import { StrictMode, useEffect, useState } from "react";
import { createRoot } from "react-dom/client";
import { invoke } from "../infra/bridge";

const COMPANY_DB = "sqlite:wrenmoor_company.db";

function describe(error: unknown): string {
  if (typeof error === "string") return error;
  if (error instanceof Error) return error.message;
  return "予期しないエラーです";
}

async function openDatabase(): Promise<void> {
  await invoke("sql_load", { db: COMPANY_DB });
  await invoke("sql_execute", { db: COMPANY_DB, query: "PRAGMA foreign_keys = ON", values: [] }).catch(
    () => undefined,
  );
  const answer = await invoke("app_sql_init");
  if (answer !== 1) throw new Error(`AppSqlite foreign_keys expected 1, got ${String(answer)}`);
}

function App() {
  const [status, setStatus] = useState<{ kind: "opening" | "ready" | "failed"; text: string }>({
    kind: "opening",
    text: "データベースを開いています…",
  });
  useEffect(() => {
    openDatabase().then(
      () => setStatus({ kind: "ready", text: "データベースの準備ができました" }),
      (error: unknown) => setStatus({ kind: "failed", text: describe(error) }),
    );
  }, []);
  return (
    <main>
      <h1>Wrenmoor</h1>
      <p data-testid="db-status" data-state={status.kind}>
        {status.text}
      </p>
    </main>
  );
}

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <App />
  </StrictMode>,
);
