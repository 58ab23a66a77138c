// Small HTTP servers on 127.0.0.1 that stand where a WebDAV server would: one that answers as
// slowly as it can without ever stalling, and one that passes everything to another server but
// refuses locks, as servers without lock support do.
import { createServer, request, type IncomingMessage, type Server, type ServerResponse } from 'node:http';

export interface Front {
  url: string;
  /** "METHOD path" per request so far. */
  requests: string[];
  close(): Promise<void>;
}

function listen(handler: (req: IncomingMessage, res: ServerResponse) => void): Promise<Front> {
  const requests: string[] = [];
  const server: Server = createServer((req, res) => {
    requests.push(`${req.method} ${req.url}`);
    handler(req, res);
  });
  return new Promise((resolve) => {
    server.listen(0, '127.0.0.1', () => {
      const address = server.address();
      const port = typeof address === 'object' && address ? address.port : 0;
      resolve({
        url: `http://127.0.0.1:${port}`,
        requests,
        close: () =>
          new Promise((done) => {
            server.closeAllConnections();
            server.close(() => done());
          }),
      });
    });
  });
}

/** Every answer announces 100 MB and then sends two bytes a second. */
export function tricklingServer(): Promise<Front> {
  return listen((req, res) => {
    req.resume();
    res.writeHead(200, { 'Content-Type': 'application/json', 'Content-Length': '100000000' });
    const timer = setInterval(() => res.write('  '), 1000);
    res.on('close', () => clearInterval(timer));
  });
}

/** LOCK gets 501; everything else goes on to the server at `target` unchanged. */
export function lockRefusingFront(target: string): Promise<Front> {
  const upstream = new URL(target);
  return listen((req, res) => {
    if (req.method === 'LOCK') {
      req.resume();
      res.writeHead(501);
      res.end();
      return;
    }
    const forward = request(
      {
        host: upstream.hostname,
        port: upstream.port,
        method: req.method,
        path: req.url,
        headers: { ...req.headers, host: upstream.host },
      },
      (answer) => {
        res.writeHead(answer.statusCode ?? 502, answer.headers);
        answer.pipe(res);
      },
    );
    forward.on('error', () => {
      if (!res.headersSent) res.writeHead(502);
      res.end();
    });
    req.pipe(forward);
  });
}
