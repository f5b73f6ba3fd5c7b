// The only module that knows how commands reach the host. In the desktop window the host installs a
// script-message handler (WebKit) or answers web messages (WebView2); in a browser served by
// wrenmoor-serve, commands are POSTed to /ipc/.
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

// WebView2's web messages are one-way: each call carries an id, and its answer arrives later as a
// separate message with the same id. Both travel as JSON text.
interface WebView {
  postMessage(message: string): void;
  addEventListener(type: "message", listener: (event: { data: unknown }) => void): void;
}

type Answer<T> = { ok: true; value: T } | { ok: false; error: string };

function webView(): WebView | undefined {
  return (globalThis as { chrome?: { webview?: WebView } }).chrome?.webview;
}

interface PendingCall {
  resolve(value: unknown): void;
  reject(error: unknown): void;
}

let webViewCalls: { webview: WebView; pending: Map<number, PendingCall> } | undefined;
let nextCallId = 1;

function pendingWebViewCalls(webview: WebView): Map<number, PendingCall> {
  if (webViewCalls?.webview === webview) return webViewCalls.pending;
  const pending = new Map<number, PendingCall>();
  webview.addEventListener("message", (event) => {
    let answer: (Answer<unknown> & { id?: unknown }) | null;
    try {
      answer = typeof event.data === "string" ? JSON.parse(event.data) : null;
    } catch {
      // Not an answer to any call: nothing to settle.
      return;
    }
    if (typeof answer?.id !== "number") return;
    const call = pending.get(answer.id);
    // An answer without a known id belongs to no call of this page (the host could not read the
    // id of a broken message).
    if (!call) return;
    pending.delete(answer.id);
    if (answer.ok) call.resolve(answer.value);
    else call.reject(answer.error);
  });
  webViewCalls = { webview, pending };
  return pending;
}

function invokeInWebView<T>(
  webview: WebView,
  command: string,
  args: Record<string, unknown>,
): Promise<T> {
  const pending = pendingWebViewCalls(webview);
  const id = nextCallId++;
  return new Promise<T>((resolve, reject) => {
    pending.set(id, { resolve: resolve as (value: unknown) => void, reject });
    try {
      webview.postMessage(JSON.stringify({ id, command, args }));
    } catch (error) {
      pending.delete(id);
      reject(`ipc transport: ${String(error)}`);
    }
  });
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
  const answer = JSON.parse(text as string) as Answer<T>;
  if (answer.ok) return answer.value;
  throw answer.error;
}

export const invoke: Invoke = <T>(command: string, args: Record<string, unknown> = {}) => {
  const bridge = windowBridge();
  if (bridge) return invokeInWindow<T>(bridge, command, args);
  const webview = webView();
  if (webview) return invokeInWebView<T>(webview, command, args);
  return invokeOverHttp<T>("", command, args);
};

/** An invoke over a wrenmoor-serve endpoint outside the page (tests, tools). */
export function httpInvoke(baseUrl: string, token: string): Invoke {
  return <T>(command: string, args: Record<string, unknown> = {}) =>
    invokeOverHttp<T>(baseUrl, command, args, { "X-Wrenmoor-Token": token });
}
