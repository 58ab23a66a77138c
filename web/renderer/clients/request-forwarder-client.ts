import { REQUEST_FORWARDER_KEY, serviceProxy, type RequestForwarder } from '@infra/index';

const RELAY_HOST = 'http://127.0.0.1:';

// Builds addresses on the host's loopback relay: remote media that needs headers the audio element
// cannot send, and local files the audio element cannot open through the asset protocol.
export class RequestForwarderClient {
  private port: number | null = null;
  private token: string | null = null;
  private setupRun: Promise<void> | null = null;
  private waiters: Array<() => void> = [];

  constructor(private readonly service: RequestForwarder) {}

  setup(): Promise<void> {
    this.setupRun ??= this.learn();
    return this.setupRun;
  }

  whenReady(): Promise<void> {
    if (this.isReady()) return Promise.resolve();
    return new Promise((resolve) => this.waiters.push(resolve));
  }

  isReady(): boolean {
    return this.port !== null && this.token !== null;
  }

  getPort(): number | null {
    return this.port;
  }

  isProxyRequired(address: string): boolean {
    let parsed: URL;
    try {
      parsed = new URL(address);
    } catch {
      return false;
    }
    return (
      (parsed.protocol === 'http:' || parsed.protocol === 'https:') && parsed.hostname !== 'asset.localhost'
    );
  }

  buildProxyUrl(
    address: string,
    headers?: Record<string, string>,
    publicOnly = false,
    diagnosticId?: string,
  ): string {
    if (!this.isReady() || !this.isProxyRequired(address)) return address;
    const query = new URLSearchParams();
    query.set('url', address);
    if (headers && Object.keys(headers).length > 0) query.set('headers', JSON.stringify(headers));
    if (publicOnly) query.set('publicOnly', '1');
    if (diagnosticId !== undefined) query.set('diagnosticId', diagnosticId);
    return this.relayAddress(query);
  }

  // The relay's file route for an absolute local path; null until the relay is known.
  buildFileUrl(path: string): string | null {
    if (!this.isReady()) return null;
    const query = new URLSearchParams();
    query.set('file', path);
    return this.relayAddress(query);
  }

  /** The upstream status the relay last saw for a stream it served under this diagnostic id. */
  upstreamStatus(diagnosticId: string): Promise<number | null> {
    return this.service.getUpstreamStatus(diagnosticId);
  }

  private relayAddress(query: URLSearchParams): string {
    query.set('token', this.token as string);
    return `${RELAY_HOST}${this.port}/?${query.toString()}`;
  }

  private async learn(): Promise<void> {
    this.service.onPortChanged((port) => {
      if (port === null) return;
      this.port = port;
      if (this.token === null) void this.learnToken();
      this.settle();
    });
    const [port] = await Promise.all([this.service.getPort(), this.learnToken()]);
    if (port !== null && this.port === null) this.port = port;
    this.settle();
  }

  private async learnToken(): Promise<void> {
    const token = await this.service.getToken();
    if (token !== null) this.token = token;
    this.settle();
  }

  private settle(): void {
    if (!this.isReady()) return;
    const waiters = this.waiters;
    this.waiters = [];
    for (const resolve of waiters) resolve();
  }
}

export const requestForwarderClient = new RequestForwarderClient(
  serviceProxy<RequestForwarder>(REQUEST_FORWARDER_KEY),
);
