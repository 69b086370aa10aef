// A fake model provider on 127.0.0.1 (port 0): OpenAI-format chat completions streamed as
// server-sent events (the form custom endpoints speak), Ollama's chat stream (POST /api/chat,
// lines of JSON), and the model lists of both (GET .../models, GET /api/tags). What each model
// answers is scripted by its id; the fake records every request, when it wrote each piece
// (performance.timeOrigin + performance.now(), ms), and which answers the client left early.
import http from 'node:http';
import { performance } from 'node:perf_hooks';

export const sseText = (text) => `data: ${JSON.stringify({ choices: [{ delta: { content: text } }] })}\n\n`;
export const sseFinish = (reason, input, output) =>
  `data: ${JSON.stringify({ choices: [{ delta: {}, finish_reason: reason }] })}\n\n` +
  `data: ${JSON.stringify({ choices: [], usage: { prompt_tokens: input, completion_tokens: output } })}\n\n` +
  'data: [DONE]\n\n';

export const ollamaText = (text) => `${JSON.stringify({ message: { role: 'assistant', content: text }, done: false })}\n`;
export const ollamaFinish = (reason, input, output) =>
  `${JSON.stringify({
    message: { role: 'assistant', content: '' },
    done: true,
    done_reason: reason,
    prompt_eval_count: input,
    eval_count: output,
  })}\n`;

// Each answer form: its content type and how it writes a piece and the end.
const FORMS = {
  openai: { type: 'text/event-stream', text: sseText, finish: sseFinish },
  ollama: { type: 'application/x-ndjson', text: ollamaText, finish: ollamaFinish },
};

export const now = () => performance.timeOrigin + performance.now();
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

function sendJson(res, status, value) {
  res.writeHead(status, { 'Content-Type': 'application/json' });
  res.end(JSON.stringify(value));
}

// `script(modelId, request)` answers a list of steps: { delayMs, text } writes a text piece after
// the delay, { wait: promise } holds until it settles, { finish: [reason, input, output] } ends the
// answer; a first step { status, body } answers that status and body instead of a stream. A model
// without a script gets one piece, its id, and a stop.
// `options.models`: the model list, ids or { id, name } (a name is only sent where the form has one).
export async function startSseFake(script = () => null, options = {}) {
  const models = (options.models ?? []).map((m) => (typeof m === 'string' ? { id: m } : m));
  const requests = [];
  const writes = [];
  const cut = [];

  const stream = async (res, form, model, steps) => {
    let ended = false;
    res.on('close', () => {
      if (!ended) cut.push(model);
    });
    res.writeHead(200, { 'Content-Type': form.type });
    res.flushHeaders();
    for (const step of steps) {
      if (res.destroyed) return;
      if (step.delayMs) await sleep(step.delayMs);
      if (step.wait) await step.wait;
      if (res.destroyed) return;
      if (step.text !== undefined) {
        writes.push({ model, text: step.text, at: now() });
        res.write(form.text(step.text));
      }
      if (step.finish) {
        ended = true;
        res.end(form.finish(...step.finish));
        return;
      }
    }
    ended = true;
    res.end();
  };

  const server = http.createServer((req, res) => {
    let body = '';
    req.on('data', (c) => (body += c));
    req.on('end', async () => {
      const path = new URL(req.url, 'http://fake').pathname;
      if (req.method === 'GET') {
        requests.push({ method: 'GET', url: req.url, model: '', body: null, headers: req.headers });
        if (path === '/api/tags') return sendJson(res, 200, { models: models.map((m) => ({ name: m.id })) });
        if (path.endsWith('/models')) return sendJson(res, 200, { data: models.map((m) => ({ id: m.id, object: 'model' })) });
        return sendJson(res, 404, { error: 'not found' });
      }
      let parsed;
      try {
        parsed = JSON.parse(body || '{}');
      } catch {
        parsed = {};
      }
      const model = parsed.model ?? '';
      requests.push({ method: req.method, url: req.url, model, body: parsed, headers: req.headers });
      const steps = script(model, parsed) ?? [{ text: model }, { finish: ['stop', 1, 1] }];
      if (steps[0]?.status !== undefined) {
        res.writeHead(steps[0].status, { 'Content-Type': 'application/json' });
        res.end(steps[0].body ?? '');
        return;
      }
      await stream(res, path === '/api/chat' ? FORMS.ollama : FORMS.openai, model, steps);
    });
  });
  server.keepAliveTimeout = 1000;
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  return {
    origin: `http://127.0.0.1:${server.address().port}`,
    requests,
    writes,
    cut,
    close: () =>
      new Promise((r) => {
        server.closeAllConnections?.();
        server.close(r);
      }),
  };
}

// A promise and the function that settles it.
export function hold() {
  let release;
  const promise = new Promise((r) => (release = r));
  return { promise, release };
}
