// The pages' one way to reach the program: `api.<operation>(...args)` returns a promise of the
// operation's JSON result (null when it gives nothing). Under the desktop host the calls travel
// over QWebChannel; in an ordinary browser (the harness) over HTTP. Pages never know which.
//
// QWebChannel contract (the host's bridge object "ryxBridge"): call(callId, name, argsJson) and the
// signal result(callId, ok, json) — ok false carries {"error": text}.
// HTTP contract (the harness): POST /api/<name> with a JSON array body; 200 result, 500/404 error.

const HTTP_BASE = (() => {
  const fromQuery = new URLSearchParams(location.search).get('api');
  if (fromQuery) return fromQuery.replace(/\/$/, '');
  return location.protocol.startsWith('http') ? location.origin : 'http://127.0.0.1:8790';
})();

export class BridgeError extends Error {
  constructor(operation, message) {
    super(message);
    this.operation = operation;
  }
}

function httpTransport() {
  return async (name, args) => {
    let response;
    try {
      response = await fetch(`${HTTP_BASE}/api/${encodeURIComponent(name)}`, {
        method: 'POST',
        headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify(args),
      });
    } catch (e) {
      throw new BridgeError(name, 'the program does not answer');
    }
    let body = null;
    try {
      body = await response.json();
    } catch (e) {
      throw new BridgeError(name, `bad answer (HTTP ${response.status})`);
    }
    if (!response.ok) throw new BridgeError(name, (body && body.error) || `HTTP ${response.status}`);
    return body;
  };
}

function channelTransport() {
  let nextId = 1;
  const pending = new Map();
  const ready = new Promise((resolve) => {
    // eslint-disable-next-line no-undef
    new QWebChannel(qt.webChannelTransport, (channel) => {
      const bridge = channel.objects.ryxBridge;
      bridge.result.connect((id, ok, json) => {
        const waiter = pending.get(id);
        if (!waiter) return;
        pending.delete(id);
        let value = null;
        try {
          value = JSON.parse(json);
        } catch (e) {
          waiter.reject(new BridgeError(waiter.name, 'bad answer'));
          return;
        }
        if (ok) waiter.resolve(value);
        else waiter.reject(new BridgeError(waiter.name, (value && value.error) || 'failed'));
      });
      resolve(bridge);
    });
  });
  return async (name, args) => {
    const bridge = await ready;
    const id = nextId++;
    return new Promise((resolve, reject) => {
      pending.set(id, { resolve, reject, name });
      bridge.call(id, name, JSON.stringify(args));
    });
  };
}

const transport =
  typeof window.qt !== 'undefined' && window.qt.webChannelTransport && typeof window.QWebChannel === 'function'
    ? channelTransport()
    : httpTransport();

export function call(name, ...args) {
  return transport(name, args);
}

// api.get_state(), api.optics_save('Night', {...}), ...
export const api = new Proxy(
  {},
  { get: (_, name) => (typeof name === 'string' ? (...args) => call(name, ...args) : undefined) },
);

// Writes a line to the program's ui_debug.log; never fails.
export function logUi(message) {
  const text = message instanceof Error ? `${message.operation || ''} ${message.message}`.trim() : String(message);
  call('log_ui', text).catch(() => {});
}

window.ryx = Object.assign(window.ryx || {}, { api, call, logUi });
