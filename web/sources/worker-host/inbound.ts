// Every message a worker posts is checked against the protocol before the host acts on it: a
// script can post anything from inside its worker, so nothing else is trusted.
import { sanitizeLxFailure, type LxFailure } from '../failure';
import type { UpdateNotice } from '../worker';

const MAX_ID = 64;
const MAX_TEXT = 4096;
const REQ_ID = /^req_\d{1,16}$/;

export type Inbound =
  | {
      type: 'reply';
      kind: 'init_success' | 'init_error' | 'call_success' | 'call_error';
      id: string;
      message: Record<string, unknown>;
    }
  | { type: 'host_request'; reqId: string; id?: string; payload: Record<string, unknown> }
  | { type: 'cancel_host_request'; reqId: string }
  | { type: 'http_diagnostic'; failure: LxFailure }
  | { type: 'callback_diagnostic' }
  | { type: 'script_console'; level: 'info' | 'warn' | 'error' | 'debug'; failure?: LxFailure }
  | { type: 'update_alert'; notice: unknown }
  | { type: 'heartbeat' };

function shortText(value: unknown, max = MAX_ID): value is string {
  return typeof value === 'string' && value.length <= max;
}

function optionalId(value: unknown): value is string | undefined {
  return value === undefined || shortText(value);
}

function isPlainRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

/** The message in its checked form, or null when it is not one a worker may send. */
export function readInbound(data: unknown): Inbound | null {
  if (!isPlainRecord(data)) return null;
  switch (data.type) {
    case 'init_success':
    case 'init_error':
    case 'call_success':
    case 'call_error':
      if (!shortText(data.id)) return null;
      if (data.type.endsWith('_error') && data.error !== undefined && !shortText(data.error, MAX_TEXT))
        return null;
      return { type: 'reply', kind: data.type, id: data.id, message: data };
    case 'host_request':
      if (!shortText(data.reqId) || !REQ_ID.test(data.reqId) || !optionalId(data.id)) return null;
      return {
        type: 'host_request',
        reqId: data.reqId,
        id: data.id,
        payload: isPlainRecord(data.payload) ? data.payload : {},
      };
    case 'cancel_host_request':
      return shortText(data.reqId) ? { type: 'cancel_host_request', reqId: data.reqId } : null;
    case 'http_diagnostic': {
      const failure = sanitizeLxFailure(data.failure);
      return failure ? { type: 'http_diagnostic', failure } : null;
    }
    case 'callback_diagnostic':
      return data.stage === 'http' || data.stage === 'timer' ? { type: 'callback_diagnostic' } : null;
    case 'script_console': {
      const level =
        data.level === 'debug' || data.level === 'warn' || data.level === 'error' ? data.level : 'info';
      return { type: 'script_console', level, failure: sanitizeLxFailure(data.failure) ?? undefined };
    }
    case 'update_alert':
      return { type: 'update_alert', notice: data.notice };
    case 'heartbeat':
      return { type: 'heartbeat' };
    default:
      return null;
  }
}

export type { UpdateNotice };
