// A fake Anthropic Messages endpoint on 127.0.0.1 (port 0) that streams its answer as server-sent
// events, the way the real API does. `answer(request)` gives the text of the reply; the fake
// records every request (url, headers and the parsed body).
import http from 'node:http';

const event = (data) => `event: ${data.type}\ndata: ${JSON.stringify(data)}\n\n`;

export async function startAnthropicFake(answer = () => 'OK') {
  const requests = [];
  const server = http.createServer((req, res) => {
    let body = '';
    req.on('data', (c) => (body += c));
    req.on('end', () => {
      const parsed = JSON.parse(body || '{}');
      requests.push({ url: req.url, headers: req.headers, body: parsed });
      const text = answer(parsed);
      const half = Math.floor(text.length / 2);
      res.writeHead(200, { 'Content-Type': 'text/event-stream' });
      res.write(event({ type: 'message_start', message: { usage: { input_tokens: 12, output_tokens: 1 } } }));
      for (const part of [text.slice(0, half), text.slice(half)]) {
        res.write(event({ type: 'content_block_delta', index: 0, delta: { type: 'text_delta', text: part } }));
      }
      res.write(event({ type: 'message_delta', delta: { stop_reason: 'end_turn' }, usage: { output_tokens: 9 } }));
      res.end(event({ type: 'message_stop' }));
    });
  });
  server.keepAliveTimeout = 1000;
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  return {
    origin: `http://127.0.0.1:${server.address().port}`,
    requests,
    close: () =>
      new Promise((r) => {
        server.closeAllConnections?.();
        server.close(r);
      }),
  };
}
