import { StrictMode, useEffect, useState } from "react";
import { createRoot } from "react-dom/client";
import { openAppDatabase } from "../infra/composition-root";

function describe(error: unknown): string {
  if (typeof error === "string") return error;
  if (error instanceof Error) return error.message;
  return "予期しないエラーです";
}

function App() {
  const [status, setStatus] = useState<{ kind: "opening" | "ready" | "failed"; text: string }>({
    kind: "opening",
    text: "データベースを開いています…",
  });
  useEffect(() => {
    openAppDatabase().then(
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
