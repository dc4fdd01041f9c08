// The page side of the shell's transport. The backend fills in the configuration object below (with the
// keys of the service operations this script calls, from their declarations) and serves this script
// before the page's own scripts; it defines window.__VORN__.
// Two transports: `http` (commands by fetch, events and channel messages over a WebSocket) and `gtk`
// (commands by fetch to the app scheme, events and channel messages delivered by the web view calling
// window.__VORN_DELIVER__).
(() => {
  const config = __VORN_CONFIG__;
  if (window.__VORN__ || window.top !== window) return;

  const page = (crypto.randomUUID ? crypto.randomUUID() : String(Math.random()).slice(2) + Date.now());
  const handlers = new Map();   // handler id -> function(event)
  const channels = new Map();   // channel id -> Channel
  let nextId = 1;
  let socket = null;

  function deliver(data) {
    if (data.type === 'event') {
      const handler = handlers.get(data.handler);
      if (handler) handler({ event: data.event, id: data.id, payload: data.payload });
    } else if (data.type === 'channel') {
      const channel = channels.get(data.id);
      if (channel) channel.onmessage(data.end ? { index: data.index, end: true }
                                              : { index: data.index, message: data.message });
    }
  }

  function connect() {
    if (socket) return socket;
    if (config.transport === 'gtk') {
      // The view delivers to this page directly; nothing to open.
      Object.defineProperty(window, '__VORN_DELIVER__', {
        value: (target, data) => { if (target === page) deliver(data); },
      });
      socket = Promise.resolve(null);
      return socket;
    }
    socket = new Promise((resolve, reject) => {
      const ws = new WebSocket(config.socket + '?page=' + encodeURIComponent(page));
      ws.onopen = () => resolve(ws);
      ws.onerror = () => { socket = null; reject(new Error('event connection failed')); };
      ws.onmessage = (message) => {
        let data;
        try { data = JSON.parse(message.data); } catch { return; }
        // Messages that queued up while the socket was busy arrive together as one array.
        if (Array.isArray(data)) data.forEach(deliver);
        else deliver(data);
      };
    });
    return socket;
  }

  class Channel {
    constructor(onmessage) {
      this.id = nextId++;
      this.onmessage = onmessage || (() => {});
      channels.set(this.id, this);
    }
    close() { channels.delete(this.id); }
    toJSON() { return '__CHANNEL__:' + this.id; }
  }

  async function invoke(command, args = {}, options = {}) {
    // The shell knows the window from the view (or the page's own address), not from a header.
    const headers = { 'x-vorn-key': config.key, 'x-vorn-page': page };
    let body;
    if (args instanceof ArrayBuffer || ArrayBuffer.isView(args)) {
      Object.assign(headers, options.headers || {});
      // Bytes marked `json` are the arguments' JSON text, which the page wrote itself a piece at a
      // time: arguments too big to write in one task (a whole watch list).
      headers['content-type'] = options.json ? 'application/json' : 'application/octet-stream';
      // Over http the bytes go as a Blob: fetch takes a Blob by reference, while it copies and
      // inspects a byte array in the calling task (tens of ms for a whole watch list, far more with
      // a debugger attached). The view's app scheme is given the bytes themselves.
      body = config.transport === 'gtk' ? args : new Blob([args]);
    } else {
      // Written once: a big argument (a whole watch list) costs a long task per pass.
      body = JSON.stringify(args);
      if (body.includes('__CHANNEL__:')) await connect();
      headers['content-type'] = 'application/json';
    }
    const response = await fetch(config.ipc + encodeURIComponent(command), { method: 'POST', headers, body });
    const text = await response.text();
    let value = null;
    try { value = text ? JSON.parse(text) : null; } catch { value = text; }
    if (response.ok) return value;
    throw value;
  }

  async function listen(event, handler, options = {}) {
    await connect();
    const id = nextId++;
    handlers.set(id, handler);
    try {
      return await invoke(config.calls.listen, { event, target: options.target ?? { kind: 'Any' }, handler: id });
    } catch (error) {
      handlers.delete(id);
      throw error;
    }
  }

  async function unlisten(event, eventId) {
    await invoke(config.calls.unlisten, { event, eventId });
  }

  window.__VORN__ = Object.freeze({
    window: config.window,
    transport: config.transport === 'gtk' ? 'gtk' : 'http',
    invoke,
    listen,
    unlisten,
    emit: (event, payload) => invoke(config.calls.emit, { event, payload }),
    emit_to: (target, event, payload) => invoke(config.calls.emit_to, { target, event, payload }),
    Channel,
    file_url: (path) => config.asset + encodeURIComponent(path),
  });

  // Native dialogs stand in for the page's alert and confirm.
  window.alert = (message) => { invoke(config.calls.alert, { message: String(message) }).catch(() => {}); };
  window.confirm = (message) => invoke(config.calls.confirm, { message: String(message) });

  // Links meant for a new window open in the user's own programs instead.
  document.addEventListener('click', (event) => {
    if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return;
    const link = event.target instanceof Element ? event.target.closest('a[href]') : null;
    if (!link) return;
    const url = new URL(link.href, location.href);
    if (!['http:', 'https:', 'mailto:', 'tel:'].includes(url.protocol)) return;
    if (link.target !== '_blank' && !event.ctrlKey && !event.shiftKey) return;
    event.preventDefault();
    invoke(config.calls.open_url, { url: url.href }).catch(() => {});
  });
})();
