// A stand-in for the service behind the host bridge, for tests: it holds the private half of a
// test RSA key, so it opens each weapi body the way the service does (node's own crypto, not the
// code under test) and answers by path.
import { createDecipheriv, generateKeyPairSync } from 'node:crypto';
import { WEAPI_IV, WEAPI_PRESET_KEY } from './weapi';
import type { Invoke } from './api';

export interface SeenCall {
  method: string;
  path: string;
  /** The decrypted JSON text of a weapi body. */
  json?: string;
  data?: Record<string, unknown>;
}

/** An answer: a value sent as JSON, raw JSON text, or a status other than 200. */
export type Answer = unknown | { rawJson: string } | { status: number; body?: string };
export type Route = (call: SeenCall) => Answer | Promise<Answer>;

const bigFromBase64Url = (text: string) => BigInt('0x' + Buffer.from(text, 'base64url').toString('hex'));

// Its own, not the code's: a fault in the code's would cancel out in a round trip.
function modPow(base: bigint, exponent: bigint, modulus: bigint): bigint {
  let result = 1n;
  let factor = base % modulus;
  for (let rest = exponent; rest > 0n; rest >>= 1n) {
    if (rest & 1n) result = (result * factor) % modulus;
    factor = (factor * factor) % modulus;
  }
  return result;
}

function aesDecrypt(base64: string, key: string): string {
  const decipher = createDecipheriv('aes-128-cbc', Buffer.from(key, 'utf8'), Buffer.from(WEAPI_IV, 'utf8'));
  return Buffer.concat([decipher.update(Buffer.from(base64, 'base64')), decipher.final()]).toString('utf8');
}

export class TestService {
  readonly modulus: string;
  readonly calls: SeenCall[] = [];
  signedIn = true;
  csrf: string | null = 'tok';
  /** Bodies kept apart (asked with bodyApart), by ticket, as the host holds them. */
  readonly heldBodies = new Map<string, string>();
  private readonly n: bigint;
  private readonly d: bigint;

  constructor(readonly routes: Record<string, Route> = {}) {
    const { privateKey } = generateKeyPairSync('rsa', { modulusLength: 1024 });
    const jwk = privateKey.export({ format: 'jwk' });
    this.n = bigFromBase64Url(jwk.n!);
    this.d = bigFromBase64Url(jwk.d!);
    this.modulus = '0x' + this.n.toString(16);
  }

  /** The random key of a body, recovered with the private exponent. */
  openKey(encSecKey: string): string {
    let hex = modPow(BigInt('0x' + encSecKey), this.d, this.n).toString(16);
    if (hex.length % 2) hex = '0' + hex;
    return Buffer.from(hex, 'hex').reverse().toString('utf8');
  }

  open(body: string): string {
    const form = new URLSearchParams(body);
    const key = this.openKey(form.get('encSecKey') ?? '');
    return aesDecrypt(aesDecrypt(form.get('params') ?? '', key), WEAPI_PRESET_KEY);
  }

  paths(): string[] {
    return this.calls.map((call) => call.path);
  }

  readonly invoke: Invoke = async <T>(command: string, args: Record<string, unknown> = {}): Promise<T> => {
    if (command === 'netease_session')
      return { loggedIn: this.signedIn, csrf: this.csrf, loginWindowOpen: false } as T;
    if (command !== 'netease_request') throw new Error(`unexpected command ${command}`);
    const method = String(args.method);
    const address = new URL(String(args.path), 'https://service.test');
    const call: SeenCall = { method, path: address.pathname + address.search };
    if (method === 'POST') {
      call.json = this.open(String(args.body));
      call.data = JSON.parse(call.json) as Record<string, unknown>;
    }
    this.calls.push(call);
    const route = this.routes[address.pathname];
    const answer = route ? await route(call) : { status: 404, body: 'missing' };
    const { statusCode, body } = reply(answer);
    if (args.bodyApart !== true) return { statusCode, body } as T;
    const ticket = `ticket-${this.heldBodies.size + 1}`;
    this.heldBodies.set(ticket, body);
    return { statusCode, bodyKind: 'text', bodyTicket: ticket } as T;
  };

  /** A held body's bytes, given once, as the host's answer socket gives them. */
  readonly fetchBody = async (ticket: string): Promise<ArrayBuffer> => {
    const body = this.heldBodies.get(ticket);
    if (body === undefined) throw new Error('the host holds no such answer');
    this.heldBodies.delete(ticket);
    return new TextEncoder().encode(body).buffer as ArrayBuffer;
  };
}

function reply(answer: Answer): { statusCode: number; body: string } {
  const shaped = answer as { rawJson?: string; status?: number; body?: string } | null;
  if (shaped && typeof shaped.rawJson === 'string') return { statusCode: 200, body: shaped.rawJson };
  if (shaped && typeof shaped.status === 'number')
    return { statusCode: shaped.status, body: shaped.body ?? '' };
  return { statusCode: 200, body: JSON.stringify(answer) };
}
