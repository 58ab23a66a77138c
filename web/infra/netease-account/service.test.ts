import { describe, expect, it } from 'vitest';
import { createNeteaseAccountService, type NeteaseStatus } from './service';
import { TestService } from './test-service';

function withLoginWindow(service: TestService, commands: string[]) {
  return async <T>(command: string, args?: Record<string, unknown>): Promise<T> => {
    commands.push(command);
    if (command === 'netease_login_wait') {
      service.signedIn = true; // the user signs in on the login page
      return true as T;
    }
    if (command.startsWith('netease_login') || command === 'netease_logout') {
      if (command === 'netease_logout') service.signedIn = false;
      return null as T;
    }
    return service.invoke<T>(command, args);
  };
}

describe('the account service', () => {
  it('tells listeners on sign-in and on logout, and logout forgets the cached profile', async () => {
    const service = new TestService({
      '/weapi/w/nuser/account/get': () => ({ code: 200, profile: { userId: 5, nickname: 'u' } }),
    });
    const commands: string[] = [];
    const account = createNeteaseAccountService(withLoginWindow(service, commands), {
      modulus: service.modulus,
    });
    const told: NeteaseStatus[] = [];
    const unsubscribe = account.onStatusChanged((status) => told.push(status));
    account.onStatusChanged(() => {
      throw new Error('a broken listener stops nobody');
    });

    await expect(account.openLogin()).resolves.toBe('connected');
    expect(told).toEqual([{ connected: true, profile: expect.objectContaining({ userId: '5' }) }]);
    expect(commands.at(-1)).toBe('netease_login_close');

    await expect(account.logout()).resolves.toBe(true);
    expect(told.at(-1)).toEqual({ connected: false, profile: null });
    expect(await account.getStatus()).toEqual({ connected: false, profile: null });
    unsubscribe();
    await account.openLogin();
    expect(told).toHaveLength(2);
  });

  it('answers disconnected when the host cannot tell', async () => {
    const failing = async <T>(): Promise<T> => Promise.reject(new Error('main window not found'));
    expect(await createNeteaseAccountService(failing).getStatus(true)).toEqual({
      connected: false,
      profile: null,
    });
  });
});
