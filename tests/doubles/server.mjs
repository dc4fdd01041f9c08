// Loopback doubles of the services outside Talvenix, for tests and for running by hand.
//
//   node tests/doubles/server.mjs [--cap SECONDS]
//
// Listens on 127.0.0.1 with ephemeral ports, one listener per outside party, and prints the ports as
// one JSON line: {"service":PORT,"tensorx":PORT,"cortecs":PORT,"elevenlabs":PORT,"releases":PORT,"anki":PORT}. Stops on SIGTERM,
// when its parent exits, or after the time cap (default 600 s).
//
// The AI routes (the service's /v1 routes, tensorx and cortecs under /v1, ElevenLabs' speech) answer
// like the real parties: a streamed chat completion (SSE "data:" lines, usage, [DONE]), /v1/models,
// embeddings, a parsed multipart transcription upload and MP3 bytes for text-to-speech. The service
// wants a bearer token it issued; the providers any non-empty key (or the one set with knobs {key}).
//
// Every listener answers control requests under /__control/:
//   POST /__control/script   {method, path, status?, headers?, body? (JSON) | text? | raw? (base64),
//                             delay?, hang?, drop?, chunks? [{delay?, text? | raw? (base64), repeat?}],
//                             after? ("hang": keep the body open, "close": cut the connection mid-body),
//                             times? (default 1; 0 = always)}
//                            queues a scripted reply for that method and path, used before the real one;
//                            each chunk is one network write (repeat: written that many times)
//   POST /__control/knobs    service: {expires_in?, refresh_hold?}; providers: {key?, reply?}
//                            (refresh_hold true: /auth/refresh answers wait until it is set false)
//   POST /__control/task     service: {task, reply? | pieces? [{text, delay?}], usage?, delay?,
//                            status?, detail?, times? (default 0 = always)} answers the service's chat
//                            completions whose `x-talvenix-task` header is `task`: after `delay` ms, the
//                            reply streamed in its pieces (each written `delay` ms after the one before)
//                            with `usage` as the provider's counts, or, with `status`, that status and
//                            {detail} (a text or {code, message}). A newer entry for a task replaces it.
//                            With `match`, only requests whose prompt contains that text get it (tasks
//                            that share a name); such entries come before the task's plain one.
//   POST /__control/revoke   {token?}  revokes one token, or every access token when none is given
//   POST /__control/session  {email}   signs a user in directly and answers its token pair
//   POST /__control/unscript {method, path} drops the scripted replies still queued for that method and path
//   POST /__control/reset    forgets scripts, knobs, users, tokens and recorded requests
//   POST /__control/clear    forgets the recorded requests only
//   POST /__control/release  releases only: {manifest? (JSON value) | text?, package? (a file path),
//                            stall? (the package's head is sent, then nothing)} sets what
//                            GET /releases/latest.json and GET /releases/package answer (404 until set)
//   POST /__control/anki     AnkiConnect only: {models? {name: [field names]}, decks? {name: [notes]},
//                            fail? {action, error, times? (default 1; 0 = always)}} sets note types and
//                            decks, or makes the next calls of one action answer that error; every call,
//                            GET too, answers {decks: {name: [notes]}, models}
//   POST /__control/sync/knobs   service: {page? (records per reply, default 500), echo? (true: a reply
//                            also carries what the computer itself pushed)}
//   POST /__control/sync/inject  service: {email, changes [SyncChange]} stores the phone's records
//   POST /__control/sync/state   service: {email, count?} answers that user's stored records {seq, records}
//                            (count true: {seq, count, exchanges} only)
//   GET  /__control/requests the recorded requests: {method, path, headers (lower-cased), body
//                            (base64 of the exact bytes), text, time, connection, hungUp, hungUpAt,
//                            writes (epoch ms at which each scripted chunk or task reply piece was written),
//                            and parts [{name, filename, contentType, body, text}] of a multipart form}
import { createReadStream } from 'node:fs';
import { stat } from 'node:fs/promises';
import http from 'node:http';
import { randomBytes } from 'node:crypto';

const args = process.argv.slice(2);
const capIndex = args.indexOf('--cap');
const capSeconds = capIndex >= 0 ? Number(args[capIndex + 1]) : 600;

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// A listener: the control routes, the recorded requests and the scripted replies around a handler.
function listener(name, handler, resetState) {
  let requests = [];
  let scripts = [];
  let nextConnection = 1;

  const server = http.createServer(async (req, res) => {
    const chunks = [];
    for await (const chunk of req) chunks.push(chunk);
    const body = Buffer.concat(chunks);
    const url = new URL(req.url, 'http://127.0.0.1');
    // As sent: a parser would resolve escaped dot segments and hide where a request was really aimed.
    const path = req.url.split('?')[0];

    if (path.startsWith('/__control/')) return control(req, res, path, body);

    const record = {
      method: req.method,
      path,
      query: url.search,
      headers: Object.fromEntries(Object.entries(req.headers).map(([k, v]) => [k.toLowerCase(), v])),
      body: body.toString('base64'),
      text: body.toString('utf8'),
      time: Date.now(),
      connection: req.socket.__id,
      hungUp: false,
      hungUpAt: null,
      writes: [], // when each scripted chunk was handed to the socket (epoch ms, fractional)
    };
    const parts = multipart(req.headers['content-type'], body);
    if (parts) record.parts = parts;
    requests.push(record);
    res.on('close', () => {
      if (!res.writableFinished) {
        record.hungUp = true;
        record.hungUpAt = Date.now();
      }
    });

    const scriptIndex = scripts.findIndex((s) => s.method === req.method && s.path === path);
    if (scriptIndex >= 0) {
      const script = scripts[scriptIndex];
      if (script.times !== 0 && --script.remaining <= 0) scripts.splice(scriptIndex, 1);
      return scripted(req, res, script, record);
    }
    let parsed = null;
    try {
      parsed = body.length ? JSON.parse(body.toString('utf8')) : null;
    } catch {
      parsed = undefined;
    }
    try {
      await handler({ req, res, path, body: parsed, raw: body, record });
    } catch (error) {
      if (!res.headersSent) send(res, 500, { detail: String(error) });
    }
  });
  server.on('connection', (socket) => {
    socket.__id = nextConnection++;
  });

  async function scripted(req, res, s, record) {
    if (s.delay) await sleep(s.delay);
    if (s.hang) return; // never answers; the client's limit or cancel ends it
    if (s.drop) return req.socket.destroy();
    const headers = { ...(s.headers ?? {}) };
    if (s.chunks) {
      res.writeHead(s.status ?? 200, { 'content-type': 'text/plain', ...headers });
      res.flushHeaders();
      for (const c of s.chunks) {
        if (c.delay) await sleep(c.delay);
        const piece = c.raw !== undefined ? Buffer.from(c.raw, 'base64') : Buffer.from(c.text ?? '', 'utf8');
        for (let i = 0; i < (c.repeat ?? 1); i++) {
          if (res.destroyed) return;
          // One write at a time, each handed to the socket before the next: a huge body never piles up
          // here, and a cut after the last write still delivers it.
          await new Promise((resolve) => res.write(piece, resolve));
        }
        record.writes.push(performance.timeOrigin + performance.now());
      }
      if (s.after === 'hang') return;
      // A FIN after what was written (destroy could reset the connection and lose the last writes).
      if (s.after === 'close') return req.socket.end();
      return res.end();
    }
    let payload = Buffer.alloc(0);
    if (s.raw !== undefined) payload = Buffer.from(s.raw, 'base64');
    else if (s.text !== undefined) payload = Buffer.from(s.text, 'utf8');
    else if (s.body !== undefined) {
      payload = Buffer.from(JSON.stringify(s.body), 'utf8');
      headers['content-type'] ??= 'application/json';
    }
    res.writeHead(s.status ?? 200, { 'content-length': payload.length, ...headers });
    res.end(payload);
  }

  function control(req, res, path, body) {
    let input = {};
    try {
      input = body.length ? JSON.parse(body.toString('utf8')) : {};
    } catch {
      return send(res, 400, { detail: 'control body must be JSON' });
    }
    switch (path) {
      case '/__control/requests':
        return send(res, 200, requests);
      case '/__control/script':
        scripts.push({ ...input, remaining: input.times ?? 1 });
        return send(res, 200, { queued: scripts.length });
      case '/__control/unscript':
        scripts = scripts.filter((s) => s.method !== input.method || s.path !== input.path);
        return send(res, 200, { queued: scripts.length });
      case '/__control/clear':
        requests = [];
        return send(res, 200, { cleared: true });
      case '/__control/reset':
        requests = [];
        scripts = [];
        resetState?.();
        return send(res, 200, { reset: true });
      default:
        if (handler.control) return handler.control(path, input, res);
        return send(res, 404, { detail: `unknown control ${path}` });
    }
  }

  return { name, server };
}

// The parts of a multipart/form-data body: [{name, filename, contentType, body (base64), text}].
function multipart(type, body) {
  const found = /^multipart\/form-data;\s*boundary=("?)([^";]+)\1/i.exec(type ?? '');
  if (!found) return null;
  const delimiter = Buffer.from(`--${found[2]}`);
  const parts = [];
  let at = body.indexOf(delimiter);
  while (at >= 0) {
    const start = at + delimiter.length;
    if (body.subarray(start, start + 2).toString() === '--') break;
    const next = body.indexOf(delimiter, start);
    if (next < 0) break;
    const chunk = body.subarray(start + 2, next - 2); // after CRLF, before the CRLF of the next delimiter
    const split = chunk.indexOf('\r\n\r\n');
    const head = chunk.subarray(0, split).toString('utf8');
    const data = chunk.subarray(split + 4);
    const disposition = /content-disposition:[^\r\n]*/i.exec(head)?.[0] ?? '';
    parts.push({
      name: /\bname="([^"]*)"/.exec(disposition)?.[1] ?? null,
      filename: /\bfilename="([^"]*)"/.exec(disposition)?.[1] ?? null,
      contentType: /content-type:\s*([^\r\n]*)/i.exec(head)?.[1] ?? null,
      body: data.toString('base64'),
      text: data.toString('utf8'),
    });
    at = next;
  }
  return parts;
}

function send(res, status, value, headers = {}) {
  if (status === 204) {
    res.writeHead(204, headers);
    return res.end();
  }
  const text = JSON.stringify(value);
  res.writeHead(status, { 'content-type': 'application/json', 'content-length': Buffer.byteLength(text), ...headers });
  res.end(text);
}

// ------------------------------------------------------------------------------ phone sync store

// The service's copy of each user's synced library: one record per (kind, id), last write wins on
// `updated_at`. Every stored record gets the next sequence number of its user; the cursor "c:N" is the
// highest number a device has seen. Records keep their origin ("desktop" pushed through /v1/sync,
// "phone" injected) so that a reply leaves out what the computer sent itself, unless echo is on.
function syncStore() {
  let users; // email -> {seq, exchanges, records: Map "kind|id" -> {kind, id, updated_at, deleted, data, seq, origin}}
  let knobs;
  const reset = () => {
    users = new Map();
    knobs = { page: 500, echo: false };
  };
  reset();

  const userOf = (email) => {
    if (!users.has(email)) users.set(email, { seq: 0, records: new Map(), exchanges: 0 });
    return users.get(email);
  };
  const store = (user, change, origin) => {
    const record = {
      kind: change.kind,
      id: String(change.id),
      updated_at: Number(change.updated_at) || 0,
      deleted: change.deleted === true,
      data: change.deleted === true ? null : (change.data ?? null),
      seq: ++user.seq,
      origin,
    };
    user.records.set(`${record.kind}|${record.id}`, record);
    return record;
  };
  const wire = ({ kind, id, updated_at, deleted, data }) => ({ kind, id, updated_at, deleted, data });
  const cursorOf = (cursor) => {
    if (cursor === null || cursor === undefined) return 0;
    const found = /^c:(\d+)$/.exec(String(cursor));
    return found ? Number(found[1]) : null;
  };

  // One exchange: the pushed records are stored where they win, a losing one gets the stored record
  // back; then the page of records after the cursor.
  const exchange = (email, body) => {
    const after = cursorOf(body?.cursor);
    if (after === null || !Array.isArray(body?.changes))
      return { status: 422, value: { detail: 'cursor and changes are required' } };
    const user = userOf(email);
    user.exchanges += 1;
    const back = new Map();
    for (const change of body.changes) {
      if (!['item', 'card', 'review'].includes(change?.kind) || change.id === undefined) continue;
      const stored = user.records.get(`${change.kind}|${change.id}`);
      if (!stored || Number(change.updated_at) >= stored.updated_at) store(user, change, 'desktop');
      else back.set(`${stored.kind}|${stored.id}`, stored);
    }
    const newer = [...user.records.values()]
      .filter((r) => r.seq > after && (knobs.echo || r.origin !== 'desktop'))
      .sort((a, b) => a.seq - b.seq);
    const page = newer.slice(0, knobs.page);
    const more = newer.length > page.length;
    for (const r of page) back.delete(`${r.kind}|${r.id}`);
    const changes = [...back.values(), ...page].map(wire);
    const seen = more ? page[page.length - 1].seq : user.seq;
    return { status: 200, value: { changes, cursor: `c:${seen}`, more, server_time: Date.now() } };
  };

  const control = (path, input, res) => {
    switch (path) {
      case '/__control/sync/knobs':
        if (Number.isInteger(input.page) && input.page > 0) knobs.page = input.page;
        if (typeof input.echo === 'boolean') knobs.echo = input.echo;
        send(res, 200, knobs);
        return true;
      case '/__control/sync/inject': {
        if (typeof input.email !== 'string' || !Array.isArray(input.changes)) {
          send(res, 400, { detail: 'email and changes are required' });
          return true;
        }
        const user = userOf(input.email.toLowerCase());
        const stored = input.changes.map((c) => wire(store(user, c, 'phone')));
        send(res, 200, { stored: stored.length, seq: user.seq });
        return true;
      }
      case '/__control/sync/state': {
        const user = users.get(String(input.email ?? '').toLowerCase());
        if (input.count === true)
          send(res, 200, { seq: user?.seq ?? 0, count: user?.records.size ?? 0, exchanges: user?.exchanges ?? 0 });
        else send(res, 200, { seq: user?.seq ?? 0, records: user ? [...user.records.values()] : [] });
        return true;
      }
      default:
        return false;
    }
  };

  return { reset, exchange, forget: (email) => users.delete(email), control };
}

// ------------------------------------------------------------------------------ the maker's service

function serviceDouble() {
  let state;
  const sync = syncStore();
  const reset = () => {
    sync.reset();
    state?.refreshHold?.release();
    state = {
      users: new Map(), // email -> {id, email, marketing}
      codes: new Map(), // email -> code
      refresh: new Map(), // refresh token -> {email, access}
      access: new Map(), // access token -> email
      expiresIn: 3600,
      refreshHold: null, // while held: {promise, release}
      tasks: new Map(), // task name -> the reply set with /__control/task
    };
  };
  reset();

  const token = (kind) => `${kind}-${randomBytes(12).toString('hex')}`;
  const issue = (email) => {
    const access = token('at');
    const refresh = token('rt');
    state.access.set(access, email);
    state.refresh.set(refresh, { email, access });
    // Written with unsorted members on purpose: the client must not rely on the order.
    return { token_type: 'bearer', refresh_token: refresh, expires_in: state.expiresIn, access_token: access };
  };
  const userOf = (email) => {
    if (!state.users.has(email)) {
      state.users.set(email, { id: `u-${randomBytes(4).toString('hex')}`, email, marketing: false });
    }
    return state.users.get(email);
  };
  const bearer = (req) => {
    const header = req.headers.authorization ?? '';
    if (!header.startsWith('Bearer ')) return null;
    return state.access.get(header.slice(7)) ?? null;
  };
  const revokeUser = (email) => {
    for (const [t, e] of state.access) if (e === email) state.access.delete(t);
    for (const [t, r] of state.refresh) if (r.email === email) state.refresh.delete(t);
  };
  const unauthorized = (res) => send(res, 401, { detail: { code: 'unauthorized', message: 'Not signed in.' } });

  // Tasks that share a name are told apart by a piece of their prompt (`match`); an entry with a
  // matching piece comes before the task's plain entry.
  const taskEntry = (task, body) => {
    const messages = Array.isArray(body?.messages) ? body.messages : [];
    const prompt = messages.map((m) => (typeof m?.content === 'string' ? m.content : '')).join('\n');
    for (const [key, entry] of state.tasks) {
      if (entry.task === task && typeof entry.match === 'string' && prompt.includes(entry.match)) return [key, entry];
    }
    const plain = state.tasks.get(task);
    return plain && plain.match === undefined ? [task, plain] : [];
  };

  // The reply set for the request's task, if any: a refusal or a streamed completion.
  const taskReply = async ({ req, res, body, record }) => {
    const task = req.headers['x-talvenix-task'];
    const [key, entry] = typeof task === 'string' ? taskEntry(task, body) : [];
    if (!entry) return false;
    if (entry.times !== 0 && --entry.remaining <= 0) state.tasks.delete(key);
    if (entry.delay) await sleep(entry.delay);
    if (entry.status) {
      send(res, entry.status, { detail: entry.detail ?? 'Something went wrong.' });
      return true;
    }
    const pieces = entry.pieces ?? (entry.reply ?? '').match(/\S+\s*/g)?.map((text) => ({ text })) ?? [];
    await streamChat(res, body?.model, pieces, entry.usage, record.writes);
    return true;
  };

  const handler = async (context) => {
    const { req, res, path, body } = context;
    const route = `${req.method} ${path}`;
    if (
      path.startsWith('/v1/') &&
      ['/v1/chat/completions', '/v1/embeddings', '/v1/audio/transcriptions'].includes(path)
    ) {
      if (!bearer(req)) return unauthorized(res);
      if (route === 'POST /v1/chat/completions' && (await taskReply(context))) return;
      if (await aiRoute('vorn', context, 'Hello from the service.')) return;
    }
    switch (route) {
      case 'POST /auth/email/start': {
        if (!body || typeof body.email !== 'string') return send(res, 422, { detail: 'email is required' });
        const email = body.email.trim().toLowerCase();
        const code = String(100000 + Math.floor(Math.random() * 900000));
        state.codes.set(email, code);
        return send(res, 200, { sent: true, dev_code: code });
      }
      case 'POST /auth/email/verify': {
        const email = typeof body?.email === 'string' ? body.email.trim().toLowerCase() : '';
        if (!state.codes.has(email) || state.codes.get(email) !== body.code) {
          return send(res, 400, { detail: { message: 'That code is wrong or has expired.', code: 'invalid_code' } });
        }
        state.codes.delete(email);
        const user = userOf(email);
        if (body.marketing === true) user.marketing = true;
        return send(res, 200, issue(email));
      }
      case 'POST /auth/refresh': {
        // The token is checked before the hold: a sign-out meanwhile does not change the answer.
        const entry = state.refresh.get(body?.refresh_token);
        if (state.refreshHold) await state.refreshHold.promise;
        if (!entry) return send(res, 401, { detail: 'Invalid refresh token' });
        // Rotation: the old pair stops working.
        state.refresh.delete(body.refresh_token);
        state.access.delete(entry.access);
        return send(res, 200, issue(entry.email));
      }
      case 'POST /auth/logout': {
        const entry = state.refresh.get(body?.refresh_token);
        if (entry) {
          state.refresh.delete(body.refresh_token);
          state.access.delete(entry.access);
        }
        return send(res, 204);
      }
      case 'GET /me': {
        const email = bearer(req);
        if (!email) return unauthorized(res);
        const user = userOf(email);
        return send(res, 200, { marketing: user.marketing, user: { email: user.email, id: user.id } });
      }
      case 'PATCH /me': {
        const email = bearer(req);
        if (!email) return unauthorized(res);
        const user = userOf(email);
        if (typeof body?.marketing !== 'boolean') return send(res, 422, { detail: 'marketing must be a boolean' });
        user.marketing = body.marketing;
        return send(res, 200, { user: { id: user.id, email: user.email }, marketing: user.marketing });
      }
      case 'DELETE /me': {
        const email = bearer(req);
        if (!email) return unauthorized(res);
        revokeUser(email);
        state.users.delete(email);
        return send(res, 204);
      }
      case 'POST /v1/feedback': {
        if (!bearer(req)) return unauthorized(res);
        return send(res, 200, { received: true });
      }
      case 'POST /feedback/anonymous':
        return send(res, 204);
      case 'POST /v1/sync': {
        const email = bearer(req);
        if (!email) return unauthorized(res);
        const { status, value } = sync.exchange(email, body);
        return send(res, status, value);
      }
      case 'DELETE /v1/sync': {
        const email = bearer(req);
        if (!email) return unauthorized(res);
        sync.forget(email);
        return send(res, 200, { deleted: true });
      }
      default:
        return send(res, 404, { detail: 'Not Found' });
    }
  };
  handler.control = (path, input, res) => {
    if (sync.control(path, input, res)) return;
    switch (path) {
      case '/__control/knobs':
        if (input.expires_in !== undefined) state.expiresIn = input.expires_in;
        if (input.refresh_hold === true && !state.refreshHold) {
          let release;
          const promise = new Promise((resolve) => (release = resolve));
          state.refreshHold = { promise, release };
        }
        if (input.refresh_hold === false && state.refreshHold) {
          state.refreshHold.release();
          state.refreshHold = null;
        }
        return send(res, 200, { expires_in: state.expiresIn, refresh_hold: state.refreshHold !== null });
      case '/__control/revoke':
        if (input.token) {
          state.access.delete(input.token);
          state.refresh.delete(input.token);
        } else {
          state.access.clear();
        }
        return send(res, 200, { revoked: true });
      case '/__control/task': {
        if (typeof input.task !== 'string') return send(res, 400, { detail: 'task is required' });
        const key = typeof input.match === 'string' ? `${input.task}\0${input.match}` : input.task;
        state.tasks.set(key, { ...input, times: input.times ?? 0, remaining: input.times ?? 0 });
        return send(res, 200, { tasks: [...state.tasks.keys()] });
      }
      case '/__control/session': {
        const email = String(input.email ?? 'user@example.com').toLowerCase();
        userOf(email);
        return send(res, 200, issue(email));
      }
      default:
        return send(res, 404, { detail: `unknown control ${path}` });
    }
  };
  return listener('service', handler, reset);
}

// ------------------------------------------------------------------------------------------ AI routes

const DEFAULT_USAGE = { prompt_tokens: 12, completion_tokens: 5, total_tokens: 17 };

// SSE frames of one streamed chat completion: the reply's pieces (each after its delay), then the
// usage, then [DONE]. `writes` gets the time each piece was handed to the socket.
async function streamChat(res, model, pieces, usage = DEFAULT_USAGE, writes = []) {
  res.writeHead(200, { 'content-type': 'text/event-stream', 'cache-control': 'no-cache' });
  res.flushHeaders();
  const frame = (value) => new Promise((resolve) => res.write(`data: ${JSON.stringify(value)}\n\n`, resolve));
  for (const { text, delay } of pieces) {
    if (delay) await sleep(delay);
    if (res.destroyed) return;
    await frame({
      id: 'c1',
      object: 'chat.completion.chunk',
      model,
      choices: [{ index: 0, delta: { content: text } }],
    });
    writes.push(performance.timeOrigin + performance.now());
  }
  await frame({ id: 'c1', choices: [], usage });
  res.end('data: [DONE]\n\n');
}

// The OpenAI-style routes under /v1 shared by the service and the providers. Returns false when the
// route is not one of them.
async function aiRoute(name, { req, res, path, body, record }, reply) {
  const route = `${req.method} ${path}`;
  switch (route) {
    case 'POST /v1/chat/completions':
      if (!body || !Array.isArray(body.messages)) return send(res, 400, { error: { message: 'messages required' } });
      await streamChat(
        res,
        body.model,
        (reply.match(/\S+\s*/g) ?? []).map((text) => ({ text })),
      );
      return true;
    case 'GET /v1/models':
      send(res, 200, { object: 'list', data: [{ id: `${name}-model`, object: 'model' }] });
      return true;
    case 'POST /v1/embeddings': {
      const input = Array.isArray(body?.input) ? body.input : [];
      send(res, 200, {
        object: 'list',
        model: body?.model,
        data: input.map((text, index) => ({ object: 'embedding', index, embedding: [String(text).length, 0.5, -1] })),
      });
      return true;
    }
    case 'POST /v1/audio/transcriptions': {
      const parts = record.parts ?? [];
      const file = parts.find((p) => p.name === 'file');
      if (!file) return send(res, 400, { error: { message: 'file required' } });
      const language = parts.find((p) => p.name === 'language')?.text ?? 'en';
      const size = Buffer.from(file.body, 'base64').length;
      send(res, 200, {
        text: ` heard ${size} bytes \n`,
        language,
        duration: 1.5,
        segments: [{ id: 0, start: 0, end: 1.5, text: 'heard', no_speech_prob: 0.1 }],
      });
      return true;
    }
    default:
      return false;
  }
}

function providerDouble(name) {
  let state;
  const reset = () => {
    state = { key: null, reply: `Hello from ${name}.` };
  };
  reset();
  const accepted = (key) => typeof key === 'string' && key !== '' && (state.key === null || key === state.key);

  const handler = async (context) => {
    const { req, res, path } = context;
    if (name === 'elevenlabs') {
      const voice = /^\/v1\/text-to-speech\/([^/]+)$/.exec(path);
      if (req.method !== 'POST' || !voice) return send(res, 404, { detail: 'Not Found' });
      if (!accepted(req.headers['xi-api-key'])) return send(res, 401, { detail: { status: 'invalid_api_key' } });
      const text = context.body?.text ?? '';
      const audio = Buffer.concat([Buffer.from('ID3'), Buffer.from(`${decodeURIComponent(voice[1])}|${text}`)]);
      res.writeHead(200, { 'content-type': 'audio/mpeg', 'content-length': audio.length });
      return res.end(audio);
    }
    const header = req.headers.authorization ?? '';
    if (!header.startsWith('Bearer ') || !accepted(header.slice(7))) {
      return send(res, 401, { error: { message: 'Invalid API key', type: 'invalid_request_error' } });
    }
    if (!(await aiRoute(name, context, state.reply))) send(res, 404, { error: { message: 'Not Found' } });
  };
  handler.control = (path, input, res) => {
    if (path !== '/__control/knobs') return send(res, 404, { detail: `unknown control ${path}` });
    if (input.key !== undefined) state.key = input.key;
    if (input.reply !== undefined) state.reply = input.reply;
    return send(res, 200, { key: state.key, reply: state.reply });
  };
  return listener(name, handler, reset);
}

// The release server of the updates: the manifest and one package file, both set by the test.
function releaseDouble() {
  let state;
  const reset = () => {
    state = { manifest: undefined, text: undefined, package: undefined, stall: false };
  };
  reset();
  const handler = async ({ req, res, path }) => {
    if (req.method !== 'GET') return send(res, 405, { detail: 'GET only' });
    if (path === '/releases/latest.json') {
      if (state.text !== undefined) {
        res.writeHead(200, { 'content-type': 'application/json' });
        return res.end(state.text);
      }
      if (state.manifest === undefined) return send(res, 404, { detail: 'no release' });
      return send(res, 200, state.manifest);
    }
    if (path === '/releases/package' && state.package) {
      const { size } = await stat(state.package);
      res.writeHead(200, { 'content-type': 'application/octet-stream', 'content-length': size });
      if (state.stall) return res.flushHeaders();
      return createReadStream(state.package).pipe(res);
    }
    return send(res, 404, { detail: 'Not Found' });
  };
  handler.control = (path, input, res) => {
    if (path !== '/__control/release') return send(res, 404, { detail: `unknown control ${path}` });
    for (const key of ['manifest', 'text', 'package', 'stall']) if (input[key] !== undefined) state[key] = input[key];
    return send(res, 200, { set: true });
  };
  return listener('releases', handler, reset);
}

// ------------------------------------------------------------------------------------- AnkiConnect

// AnkiConnect in a running Anki: every action is a POST of {action, params, version} to "/", answered
// with {result, error}. Decks hold notes; a note is a duplicate when its deck already holds a note of
// the same note type with the same first field.
function ankiDouble() {
  let state;
  const reset = () => {
    state = {
      models: { Basic: ['Front', 'Back'], 'Basic (and reversed card)': ['Front', 'Back'] },
      decks: new Map([['Default', []]]),
      failures: [], // {action, error, remaining, times}
      nextId: 1_700_000_000_000,
    };
  };
  reset();

  const firstField = (note) => String(Object.values(note?.fields ?? {})[0] ?? '');
  const duplicate = (note) =>
    (state.decks.get(note.deckName) ?? []).some(
      (n) => n.modelName === note.modelName && firstField(n) === firstField(note),
    );
  // The reason Anki would refuse a note, or null.
  const refusal = (note) => {
    if (!state.decks.has(note?.deckName)) return `deck was not found: ${note?.deckName}`;
    if (!state.models[note.modelName]) return `model was not found: ${note.modelName}`;
    if (!firstField(note).trim()) return 'cannot create note because it is empty';
    if (duplicate(note)) return 'cannot create note because it is a duplicate';
    return null;
  };
  const add = (note) => {
    const id = state.nextId++;
    state.decks.get(note.deckName).push({ ...note, id });
    return id;
  };

  const actions = {
    version: () => 6,
    deckNames: () => [...state.decks.keys()],
    modelNames: () => Object.keys(state.models),
    createDeck: ({ deck }) => {
      if (typeof deck !== 'string' || !deck.trim()) throw new Error('deck name cannot be empty');
      if (!state.decks.has(deck)) state.decks.set(deck, []);
      return state.nextId++;
    },
    modelFieldNames: ({ modelName }) => {
      if (!state.models[modelName]) throw new Error(`model was not found: ${modelName}`);
      return state.models[modelName];
    },
    canAddNotes: ({ notes }) => notes.map((note) => refusal(note) === null),
    addNotes: ({ notes }) => notes.map((note) => (refusal(note) === null ? add(note) : null)),
    addNote: ({ note }) => {
      const reason = refusal(note);
      if (reason) throw new Error(reason);
      return add(note);
    },
  };

  const handler = async ({ req, res, path, body }) => {
    if (req.method !== 'POST' || path !== '/') return send(res, 405, { detail: 'POST / only' });
    const action = body?.action;
    const failure = state.failures.find((f) => f.action === action);
    if (failure) {
      if (failure.times !== 0 && --failure.remaining <= 0) state.failures.splice(state.failures.indexOf(failure), 1);
      return send(res, 200, { result: null, error: failure.error });
    }
    if (!actions[action]) return send(res, 200, { result: null, error: 'unsupported action' });
    try {
      return send(res, 200, { result: actions[action](body.params ?? {}), error: null });
    } catch (error) {
      return send(res, 200, { result: null, error: error.message });
    }
  };
  handler.control = (path, input, res) => {
    if (path !== '/__control/anki') return send(res, 404, { detail: `unknown control ${path}` });
    if (input.models) state.models = input.models;
    if (input.decks) state.decks = new Map(Object.entries(input.decks));
    if (input.fail) state.failures.push({ ...input.fail, remaining: input.fail.times ?? 1 });
    return send(res, 200, { decks: Object.fromEntries(state.decks), models: state.models });
  };
  return listener('anki', handler, reset);
}

// ------------------------------------------------------------------------------------------ start

const listeners = [
  serviceDouble(),
  providerDouble('tensorx'),
  providerDouble('cortecs'),
  providerDouble('elevenlabs'),
  releaseDouble(),
  ankiDouble(),
];
const ports = {};
await Promise.all(
  listeners.map(
    ({ name, server }) =>
      new Promise((resolve, reject) => {
        server.once('error', reject);
        server.listen(0, '127.0.0.1', () => {
          ports[name] = server.address().port;
          resolve();
        });
      }),
  ),
);
process.stdout.write(JSON.stringify(ports) + '\n');

const stop = () => {
  for (const { server } of listeners) {
    server.closeAllConnections?.();
    server.close();
  }
  process.exit(0);
};
process.on('SIGTERM', stop);
process.on('SIGINT', stop);
setTimeout(stop, capSeconds * 1000).unref();
// When the parent goes away we are re-parented: stop then.
const parent = process.ppid;
setInterval(() => {
  if (process.ppid !== parent) stop();
}, 500).unref();
