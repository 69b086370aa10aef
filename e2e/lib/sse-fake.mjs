// A fake OpenAI-format chat endpoint on 127.0.0.1 (port 0) that streams server-sent events. What
// each model answers is scripted by its id; the fake records every request, when it wrote each
// piece (performance.timeOrigin + performance.now(), ms), and which answers the client left early.
import http from 'node:http';
import { performance } from 'node:perf_hooks';

export const sseText = (text) => `data: ${JSON.stringify({ choices: [{ delta: { content: text } }] })}\n\n`;
export const sseFinish = (reason, input, output) =>
  `data: ${JSON.stringify({ choices: [{ delta: {}, finish_reason: reason }] })}\n\n` +
  `data: ${JSON.stringify({ choices: [], usage: { prompt_tokens: input, completion_tokens: output } })}\n\n` +
  'data: [DONE]\n\n';

export const now = () => performance.timeOrigin + performance.now();
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// `script(modelId, request)` answers a list of steps: { delayMs, text } writes a text piece after
// the delay, { wait: promise } holds until it settles, { finish: [reason, input, output] } ends the
// answer. A model without a script gets one piece, its id, and a stop.
export async function startSseFake(script = () => null) {
  const requests = [];
  const writes = [];
  const cut = [];
  const server = http.createServer((req, res) => {
    let body = '';
    req.on('data', (c) => (body += c));
    req.on('end', async () => {
      const parsed = JSON.parse(body || '{}');
      const model = parsed.model ?? '';
      requests.push({ url: req.url, model, body: parsed, headers: req.headers });
      let ended = false;
      res.on('close', () => {
        if (!ended) cut.push(model);
      });
      const steps = script(model, parsed) ?? [{ text: model }, { finish: ['stop', 1, 1] }];
      res.writeHead(200, { 'Content-Type': 'text/event-stream' });
      res.flushHeaders();
      for (const step of steps) {
        if (res.destroyed) return;
        if (step.delayMs) await sleep(step.delayMs);
        if (step.wait) await step.wait;
        if (res.destroyed) return;
        if (step.text !== undefined) {
          writes.push({ model, text: step.text, at: now() });
          res.write(sseText(step.text));
        }
        if (step.finish) {
          ended = true;
          res.end(sseFinish(...step.finish));
          return;
        }
      }
      ended = true;
      res.end();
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
