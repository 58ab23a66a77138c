// Test double of the worker's HTTP path: answers by host and path, and records every request.
import type { AdapterHttp, AdapterRequest, AdapterResponse } from './http';

export type FakeAnswer = unknown | ((request: AdapterRequest, url: URL) => unknown);

export interface FakeHttp {
  http: AdapterHttp;
  requests: AdapterRequest[];
  /** The recorded request whose host and path are `route`; fails the test when there is none. */
  sent(route: string): { request: AdapterRequest; url: URL };
}

const FULL = Symbol('full answer');

/** A full answer instead of a body: `respond(status, data, headers)`. */
export function respond(
  status: number,
  data: unknown,
  headers: Record<string, string> = {},
): AdapterResponse {
  return { status, data, headers, [FULL]: true } as AdapterResponse;
}

export function fakeHttp(routes: Record<string, FakeAnswer>): FakeHttp {
  const requests: AdapterRequest[] = [];
  const http: AdapterHttp = async (request) => {
    requests.push(request);
    const url = new URL(request.url);
    const route = url.host + url.pathname;
    if (!(route in routes)) throw new Error(`network: no fake route for ${route}`);
    const entry = routes[route];
    const answer =
      typeof entry === 'function'
        ? await (entry as (r: AdapterRequest, u: URL) => unknown)(request, url)
        : entry;
    if (typeof answer === 'object' && answer !== null && FULL in answer)
      return answer as unknown as AdapterResponse;
    return { status: 200, headers: {}, data: answer };
  };
  return {
    http,
    requests,
    sent(route) {
      for (const request of requests) {
        const url = new URL(request.url);
        if (url.host + url.pathname === route) return { request, url };
      }
      throw new Error(`no request was sent to ${route}`);
    },
  };
}
