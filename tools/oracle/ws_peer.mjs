// A JSON-RPC peer over the ws package for the websocket transport's tests: listens
// on a loopback port (printed on the first line of standard output) and answers
// each call with its method, its params and the handshake's Authorization and
// Origin headers.
import { WebSocketServer } from 'ws';

const wss = new WebSocketServer({ host: '127.0.0.1', port: 0 });
wss.on('listening', () => {
  process.stdout.write(`${wss.address().port}\n`);
});
wss.on('connection', (ws, req) => {
  ws.on('message', (data, isBinary) => {
    const text = data.toString();
    const msg = JSON.parse(text);
    const result = {
      method: msg.method,
      params: msg.params ?? null,
      text: isBinary ? 'binary' : 'text',
      newline: text.endsWith('\n'),
      authorization: req.headers.authorization ?? null,
      origin: req.headers.origin ?? null,
      path: req.url,
    };
    ws.send(JSON.stringify({ jsonrpc: '2.0', id: msg.id, result }));
  });
});
process.stdin.on('end', () => process.exit(0));
process.stdin.resume();
