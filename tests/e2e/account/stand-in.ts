// The service's https origin played on this machine: a server with a certificate made for it, which
// the app trusts, and takes for the service, only under automation.
import { mkdtempSync, readFileSync } from 'node:fs';
import type { IncomingMessage, Server } from 'node:http';
import { createServer } from 'node:https';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { closeServer, listenLocally, removeFolder } from '../harness';
import { makeCertificate } from './certificate';

/** The service's login page as far as the app can tell: it signs in at once. */
export const SIGN_IN_PAGE = `<!doctype html><meta charset="utf-8"><title>login</title>
<script>fetch('/signin', { method: 'POST' });</script>`;

export interface StandInAnswer {
  status: number;
  /** JSON unless given. */
  type?: string;
  cookies?: string[];
  /** Further response headers. */
  headers?: Record<string, string>;
  body: string;
}

export interface StandIn {
  /** The environment that points the app at the stand-in. */
  env: Record<string, string>;
  close(): Promise<void>;
}

/** Serves every request, once its body has come in whole, with what `answer` makes of it. */
export async function startStandIn(
  answer: (request: IncomingMessage, body: string) => StandInAnswer,
): Promise<StandIn> {
  const folder = mkdtempSync(join(tmpdir(), 'ulvo-netease-'));
  const { key, cert } = makeCertificate(folder);
  const server = createServer({ key: readFileSync(key), cert: readFileSync(cert) }, (request, response) => {
    const parts: Buffer[] = [];
    request.on('data', (part: Buffer) => parts.push(part));
    request.on('end', () => {
      const { status, type, cookies, headers, body } = answer(request, Buffer.concat(parts).toString('utf8'));
      response.writeHead(status, {
        'Content-Type': type ?? 'application/json',
        ...(cookies ? { 'Set-Cookie': cookies } : {}),
        ...headers,
      });
      response.end(body);
    });
  }) as unknown as Server;
  const port = new URL(await listenLocally(server)).port;
  return {
    env: { ULVO_AUTOMATION_NETEASE_ORIGIN: `https://127.0.0.1:${port}`, ULVO_AUTOMATION_TRUSTED_CERT: cert },
    close: async () => {
      await closeServer(server);
      removeFolder(folder);
    },
  };
}
