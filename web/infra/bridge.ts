// The only module that knows how commands reach the host. In the desktop window the host installs a
// script-message handler; in a browser served by wrenmoor-serve, commands are POSTed to /ipc/.
export type Invoke = <T = unknown>(command: string, args?: Record<string, unknown>) => Promise<T>;

interface WindowBridge {
  // One call as the JSON text of {command, args}; the answer comes back as JSON text too, which
  // WebKit moves far faster than a structured object.
  postMessage(message: string): Promise<unknown>;
}

function windowBridge(): WindowBridge | undefined {
  const handlers = (globalThis as { webkit?: { messageHandlers?: Record<string, WindowBridge> } })
    .webkit?.messageHandlers;
  return handlers?.wrenmoor;
}

/** Rejections carry the host's text as a plain string, never an Error object. */
async function invokeOverHttp<T>(
  baseUrl: string,
  command: string,
  args: Record<string, unknown>,
  headers: Record<string, string> = {},
): Promise<T> {
  let response: Response;
  try {
    response = await fetch(`${baseUrl}/ipc/${encodeURIComponent(command)}`, {
      method: "POST",
      credentials: "same-origin",
      headers: { "Content-Type": "application/json", ...headers },
      body: JSON.stringify(args),
    });
  } catch (error) {
    throw `ipc transport: ${String(error)}`;
  }
  const text = await response.text().catch(() => "");
  let body: unknown;
  try {
    body = JSON.parse(text);
  } catch {
    // A reply that is not JSON is a transport fault, whatever its status: never a null result.
    throw `ipc transport: HTTP ${response.status}: the reply is not JSON`;
  }
  if (response.ok) return body as T;
  const error = (body as { error?: unknown } | null)?.error;
  throw typeof error === "string" ? error : `ipc transport: HTTP ${response.status}`;
}

async function invokeInWindow<T>(
  bridge: WindowBridge,
  command: string,
  args: Record<string, unknown>,
): Promise<T> {
  const text = await bridge.postMessage(JSON.stringify({ command, args }));
  const answer = JSON.parse(text as string) as
    { ok: true; value: T } | { ok: false; error: string };
  if (answer.ok) return answer.value;
  throw answer.error;
}

export const invoke: Invoke = <T>(command: string, args: Record<string, unknown> = {}) => {
  const bridge = windowBridge();
  return bridge ? invokeInWindow<T>(bridge, command, args) : invokeOverHttp<T>("", command, args);
};

/** An invoke over a wrenmoor-serve endpoint outside the page (tests, tools). */
export function httpInvoke(baseUrl: string, token: string): Invoke {
  return <T>(command: string, args: Record<string, unknown> = {}) =>
    invokeOverHttp<T>(baseUrl, command, args, { "X-Wrenmoor-Token": token });
}
