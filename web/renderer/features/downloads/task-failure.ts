import type { TFunction } from 'i18next';
import { formatSize } from './task-progress';

// The host answers a failed transfer with a stable code, a few with numbers after a colon; the
// queue's own failures are already sentences. What the host's libraries said is in the
// diagnostic log, not here.
const PLAIN_CODES = new Set([
  'client-unavailable',
  'disk-full',
  'dns',
  'file-access',
  'file-error',
  'file-too-large',
  'invalid-request',
  'invalid-response',
  'invalid-url',
  'network',
  'redirect',
  'response-too-large',
  'stalled',
  'timeout',
  'tls',
]);
const HTTP_STATUS = /^http-status:(\d{3})$/u;
const INCOMPLETE = /^incomplete:(\d+)\/(\d+)$/u;

/** A task's failure as the user reads it: a host code in words, any other text as it is. */
export function failureReason(t: TFunction, error: string | null | undefined): string {
  const text = error ?? '';
  const status = HTTP_STATUS.exec(text);
  if (status) return t('download.failure.http_status', { status: status[1] });
  const incomplete = INCOMPLETE.exec(text);
  if (incomplete)
    return t('download.failure.incomplete', {
      received: formatSize(Number(incomplete[1])),
      total: formatSize(Number(incomplete[2])),
    });
  if (PLAIN_CODES.has(text)) return t(`download.failure.${text.replaceAll('-', '_')}`);
  return text;
}
