// The only module that knows how commands reach the host. In the desktop window the host installs a
// script-message handler; in a browser served by wrenmoor-serve, commands are POSTed to /ipc/.
export type Invoke = <T = unknown>(command: string, args?: Record<string, unknown>) => Promise<T>;

interface WindowBridge {
  postMessage(message: unknown): Promise<unknown>;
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
  const body: unknown = await response.json().catch(() => null);
  if (response.ok) return body as T;
  const text = (body as { error?: unknown } | null)?.error;
  throw typeof text === "string" ? text : `ipc transport: HTTP ${response.status}`;
}

async function invokeInWindow<T>(
  bridge: WindowBridge,
  command: string,
  args: Record<string, unknown>,
): Promise<T> {
  const answer = (await bridge.postMessage({ command, args })) as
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
