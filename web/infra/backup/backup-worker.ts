// Reads a backup off the main window's thread: the file's text (or a server's answer, handed over
// as its bytes), its parsing and the check of its shape (seconds of work for a large library on a
// busy machine) never touch the page.
import { sendBackup, type BackupReply } from './backup-slices';

/** A file to read by its asset address, or a server's answer already downloaded. */
export type BackupRequest = { address: string; now: number } | { body: string | ArrayBuffer; now: number };

const post = (reply: BackupReply) => (self as unknown as Worker).postMessage(reply);

self.addEventListener('message', (event: MessageEvent<BackupRequest>) => {
  const request = event.data ?? {};
  if (typeof request.now !== 'number') return post({ kind: 'unread' });
  if ('body' in request && typeof request.body === 'string')
    return sendBackup(request.body, request.now, post);
  if ('body' in request && request.body instanceof ArrayBuffer)
    return sendBackup(new TextDecoder().decode(request.body), request.now, post);
  if ('address' in request && typeof request.address === 'string')
    return void read(request.address, request.now);
  post({ kind: 'unread' });
});

async function read(address: string, now: number): Promise<void> {
  let text: string;
  try {
    const response = await fetch(address);
    if (!response.ok) return post({ kind: 'unread' });
    text = await response.text();
  } catch {
    return post({ kind: 'unread' });
  }
  sendBackup(text, now, post);
}
