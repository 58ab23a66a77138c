// Small HTTP servers on 127.0.0.1 that stand where a WebDAV server would: one that answers as
// slowly as it can without ever stalling, and fronts that pass everything to another server but
// refuse locks, as servers without lock support do, or grant locks they do not keep.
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

function answer(
  req: IncomingMessage,
  res: ServerResponse,
  status: number,
  headers: Record<string, string> = {},
) {
  req.resume();
  res.writeHead(status, headers);
  res.end();
}

function forwardTo(upstream: URL, req: IncomingMessage, res: ServerResponse, drop: string[] = []): void {
  const headers: Record<string, string | string[] | undefined> = { ...req.headers, host: upstream.host };
  for (const name of drop) delete headers[name];
  const forward = request(
    { host: upstream.hostname, port: upstream.port, method: req.method, path: req.url, headers },
    (reply) => {
      res.writeHead(reply.statusCode ?? 502, reply.headers);
      reply.pipe(res);
    },
  );
  forward.on('error', () => {
    if (!res.headersSent) res.writeHead(502);
    res.end();
  });
  req.pipe(forward);
}

/** LOCK gets 501; everything else goes on to the server at `target` unchanged. */
export function lockRefusingFront(target: string): Promise<Front> {
  const upstream = new URL(target);
  return listen((req, res) => {
    if (req.method === 'LOCK') return answer(req, res, 501);
    forwardTo(upstream, req, res);
  });
}

/**
 * Grants every LOCK a fresh token and holds nobody to it, as some servers do: the lock headers are
 * dropped on the way to the server at `target`, which sees no lock at all. With `dropUploads`, a
 * PUT is answered 201 and thrown away, the old file kept.
 */
export function lockIgnoringFront(target: string, options: { dropUploads?: boolean } = {}): Promise<Front> {
  const upstream = new URL(target);
  let tokens = 0;
  return listen((req, res) => {
    if (req.method === 'LOCK') {
      tokens += 1;
      return answer(req, res, 200, { 'Lock-Token': `<opaquelocktoken:ignored-${tokens}>` });
    }
    if (req.method === 'UNLOCK') return answer(req, res, 204);
    if (req.method === 'PUT' && options.dropUploads) return answer(req, res, 201);
    forwardTo(upstream, req, res, ['if']);
  });
}

const BACKUP_FILE = '/UlvoPlayer/UlvoPlayerBackup.json';

/**
 * Answers a GET of the backup file with the file's own ETag and no content: `empty` says so
 * (Content-Length 0), `cut` sends the head and closes, as an answer cut before its first byte.
 * Everything else goes on to the server at `target`.
 */
export function emptyReadFront(target: string, how: 'empty' | 'cut'): Promise<Front> {
  const upstream = new URL(target);
  return listen((req, res) => {
    if (req.method !== 'GET' || req.url !== BACKUP_FILE) return forwardTo(upstream, req, res);
    const headers = { ...req.headers, host: upstream.host };
    const head = request(
      { host: upstream.hostname, port: upstream.port, method: 'HEAD', path: req.url, headers },
      (reply) => {
        reply.resume();
        if (reply.statusCode !== 200) return forwardTo(upstream, req, res);
        const length = how === 'empty' ? 'Content-Length: 0\r\n' : '';
        req.socket.end(
          `HTTP/1.1 200 OK\r\nETag: ${reply.headers.etag}\r\nContent-Type: application/json\r\n` +
            `${length}Connection: close\r\n\r\n`,
        );
      },
    );
    head.on('error', () => res.destroy());
    head.end();
  });
}

/**
 * Answers an upload of the backup file with `status`, pointing to /moved/ on this front, which
 * passes on to the same file on the server at `target`; everything else goes on unchanged.
 */
export function movingFront(target: string, status: number): Promise<Front> {
  const upstream = new URL(target);
  return listen((req, res) => {
    if (req.method === 'PUT' && req.url === BACKUP_FILE)
      return answer(req, res, status, { Location: `http://${req.headers.host}/moved${BACKUP_FILE}` });
    if (req.url?.startsWith('/moved/')) req.url = req.url.slice('/moved'.length);
    forwardTo(upstream, req, res);
  });
}

/** Refuses locks and drops every upload's conditions on the way to the server at `target`. */
export function conditionDroppingFront(target: string): Promise<Front> {
  const upstream = new URL(target);
  return listen((req, res) => {
    if (req.method === 'LOCK') return answer(req, res, 501);
    forwardTo(upstream, req, res, ['if', 'if-match', 'if-none-match']);
  });
}

/** Passes everything on to the server at `target`, only counting the requests. */
export function countingFront(target: string): Promise<Front> {
  const upstream = new URL(target);
  return listen((req, res) => forwardTo(upstream, req, res));
}

/** Answers every `method` request for the backup file with `status`; everything else goes on. */
export function failingFront(target: string, method: string, status: number): Promise<Front> {
  const upstream = new URL(target);
  return listen((req, res) => {
    if (req.method === method && req.url === BACKUP_FILE) return answer(req, res, status);
    forwardTo(upstream, req, res);
  });
}

/**
 * Two servers behind one address, one of them behind: the first read of the backup file after
 * each upload is answered by the stale one, with the file as it was before that upload.
 */
export function staleReadFront(target: string): Promise<Front> {
  const upstream = new URL(target);
  let lastRead: Buffer | null = null;
  let staleNext = false;
  return listen((req, res) => {
    if (req.method === 'PUT' && req.url === BACKUP_FILE) {
      staleNext = lastRead !== null;
      return forwardTo(upstream, req, res);
    }
    if (req.method !== 'GET' || req.url !== BACKUP_FILE) return forwardTo(upstream, req, res);
    if (staleNext && lastRead) {
      staleNext = false;
      req.resume();
      res.writeHead(200, { 'Content-Type': 'application/json', ETag: '"stale-copy"' });
      res.end(lastRead);
      return;
    }
    const headers = { ...req.headers, host: upstream.host };
    const forward = request(
      { host: upstream.hostname, port: upstream.port, method: 'GET', path: req.url, headers },
      (reply) => {
        const chunks: Buffer[] = [];
        reply.on('data', (chunk: Buffer) => chunks.push(chunk));
        reply.on('end', () => {
          const body = Buffer.concat(chunks);
          if (reply.statusCode === 200) lastRead = body;
          res.writeHead(reply.statusCode ?? 502, reply.headers);
          res.end(body);
        });
      },
    );
    forward.on('error', () => res.destroy());
    req.pipe(forward);
  });
}

/**
 * Stores every upload of the backup in its own layout, as some servers do: the JSON indented, and
 * with `dropFields` the members it does not know taken out.
 */
export function reformattingFront(target: string, dropFields: string[] = []): Promise<Front> {
  const upstream = new URL(target);
  return listen((req, res) => {
    if (req.method !== 'PUT' || req.url !== BACKUP_FILE) return forwardTo(upstream, req, res);
    const chunks: Buffer[] = [];
    req.on('data', (chunk: Buffer) => chunks.push(chunk));
    req.on('end', () => {
      const doc = JSON.parse(Buffer.concat(chunks).toString('utf8')) as Record<string, unknown>;
      for (const field of dropFields) delete doc[field];
      const body = Buffer.from(JSON.stringify(doc, null, 2));
      const headers = { ...req.headers, host: upstream.host, 'content-length': String(body.length) };
      delete headers['transfer-encoding'];
      const forward = request(
        { host: upstream.hostname, port: upstream.port, method: 'PUT', path: req.url, headers },
        (reply) => {
          res.writeHead(reply.statusCode ?? 502, reply.headers);
          reply.pipe(res);
        },
      );
      forward.on('error', () => res.destroy());
      forward.end(body);
    });
  });
}

/** A server that cannot keep a version: every upload of the backup that names one gets 412. */
export function versionRefusingFront(target: string): Promise<Front> {
  const upstream = new URL(target);
  return listen((req, res) => {
    if (req.method === 'PUT' && req.url === BACKUP_FILE && req.headers['if-match'] !== undefined)
      return answer(req, res, 412);
    forwardTo(upstream, req, res);
  });
}
