// A real WebDAV server for whole-app tests: Apache httpd with mod_dav_fs and Basic authentication
// on 127.0.0.1, with its configuration, files, lock database and access log in a temporary folder.
import { execFileSync, spawn, type ChildProcess } from 'node:child_process';
import {
  chmodSync,
  chownSync,
  existsSync,
  mkdirSync,
  mkdtempSync,
  readFileSync,
  rmSync,
  writeFileSync,
} from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir, userInfo } from 'node:os';
import { join } from 'node:path';
import { waitFor } from '../harness';

const MODULES = [
  'mpm_event',
  'authz_core',
  'authz_user',
  'authn_core',
  'authn_file',
  'auth_basic',
  'dav',
  'dav_fs',
];

function freePort(): Promise<number> {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const address = server.address();
      server.close(() => resolve(typeof address === 'object' && address ? address.port : 0));
    });
  });
}

async function connects(port: number): Promise<boolean> {
  try {
    await fetch(`http://127.0.0.1:${port}/`, { signal: AbortSignal.timeout(2000) });
    return true;
  } catch {
    return false;
  }
}

export class ApacheDav {
  readonly dir = mkdtempSync(join(tmpdir(), 'ulvo-dav-'));
  port = 0;
  private child: ChildProcess | null = null;
  private exited = false;

  constructor(
    readonly username: string,
    password: string,
  ) {
    mkdirSync(join(this.dir, 'dav'));
    mkdirSync(join(this.dir, 'lock'));
    execFileSync('htpasswd', ['-bcB', join(this.dir, 'htpasswd'), username, password], { stdio: 'ignore' });
    // Apache will not serve as root: run as root, it takes an unprivileged account, which then
    // needs the folders it writes. Run as anyone else, it stays that user.
    chmodSync(this.dir, 0o755);
    chmodSync(join(this.dir, 'htpasswd'), 0o644);
    if (userInfo().uid === 0) {
      const uid = Number(execFileSync('id', ['-u', 'www-data'], { encoding: 'utf8' }).trim());
      const gid = Number(execFileSync('id', ['-g', 'www-data'], { encoding: 'utf8' }).trim());
      for (const folder of ['dav', 'lock']) chownSync(join(this.dir, folder), uid, gid);
    }
  }

  get url(): string {
    return `http://127.0.0.1:${this.port}`;
  }

  /** The backup file as the server stores it, or null. */
  backup(): { musicSheets: Array<{ id: string; title: string; musicList: Array<{ id: string }> }> } | null {
    const path = join(this.dir, 'dav', 'UlvoPlayer', 'UlvoPlayerBackup.json');
    return existsSync(path) ? JSON.parse(readFileSync(path, 'utf8')) : null;
  }

  /** "METHOD path status" per request so far. */
  accessLog(): string[] {
    const path = join(this.dir, 'access.log');
    return existsSync(path) ? readFileSync(path, 'utf8').split('\n').filter(Boolean) : [];
  }

  /** Starts, or starts again on the same port after stop(). */
  async start(): Promise<void> {
    for (let attempt = 0; attempt < 5; attempt += 1) {
      if (this.port === 0 || attempt > 0) this.port = await freePort();
      this.writeConfig();
      this.exited = false;
      const child = spawn('/usr/sbin/apache2', ['-f', join(this.dir, 'httpd.conf'), '-DFOREGROUND'], {
        stdio: 'ignore',
      });
      child.once('exit', () => {
        this.exited = true;
      });
      this.child = child;
      const up = await waitFor(
        'Apache to listen',
        async () => (this.exited ? 'exited' : (await connects(this.port)) ? 'up' : null),
        { timeoutMs: 60_000 },
      );
      if (up === 'up') return;
    }
    throw new Error(`apache2 did not start; see ${join(this.dir, 'error.log')}`);
  }

  async stop(): Promise<void> {
    const child = this.child;
    if (!child || this.exited) return;
    const gone = new Promise((resolve) => child.once('exit', resolve));
    child.kill('SIGTERM');
    await gone;
    this.child = null;
  }

  async dispose(): Promise<void> {
    await this.stop();
    rmSync(this.dir, { recursive: true, force: true });
  }

  private writeConfig(): void {
    const root = this.dir;
    const lines = [
      'ServerRoot /usr/lib/apache2',
      'ServerName 127.0.0.1',
      `Listen 127.0.0.1:${this.port}`,
      `PidFile ${root}/httpd.pid`,
      `ErrorLog ${root}/error.log`,
      'LogLevel warn',
      ...(userInfo().uid === 0 ? ['User www-data', 'Group www-data'] : []),
      ...MODULES.map((name) => `LoadModule ${name}_module modules/mod_${name}.so`),
      `CustomLog ${root}/access.log "%m %U %>s"`,
      `DocumentRoot ${root}/dav`,
      `DavLockDB ${root}/lock/DavLock`,
      `<Directory ${root}/dav>`,
      '  Dav On',
      '  AuthType Basic',
      '  AuthName dav',
      `  AuthUserFile ${root}/htpasswd`,
      '  Require valid-user',
      '</Directory>',
    ];
    writeFileSync(join(root, 'httpd.conf'), lines.join('\n') + '\n');
  }
}
