// Reads a backup file off the main window's thread: the file's text, its parsing and the check
// of its shape (seconds of work for a large library on a busy machine) never touch the page.
import { sendBackup, type BackupReply } from './backup-slices';

export type BackupRequest = { address: string; now: number };

const post = (reply: BackupReply) => (self as unknown as Worker).postMessage(reply);

self.addEventListener('message', (event: MessageEvent<BackupRequest>) => {
  const { address, now } = event.data ?? {};
  if (typeof address !== 'string' || typeof now !== 'number') return post({ kind: 'unread' });
  void read(address, now);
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
