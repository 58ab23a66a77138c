// The signed-in state of the outside service as the main window's views see it. Until the
// account's profile can be read, a session with the sign-in cookie counts as connected.
import { useEffect, useState } from 'react';
import { invoke } from '@infra/index';
import { NeteaseLoginFlow, type LoginOutcome, type NeteaseSession } from './login-flow';

export interface NeteaseStatus {
  connected: boolean;
}

const DISCONNECTED: NeteaseStatus = { connected: false };
type Listener = (status: NeteaseStatus) => void;

const listeners = new Set<Listener>();
const tell = (status: NeteaseStatus) => listeners.forEach((listener) => listener(status));

async function getStatus(): Promise<NeteaseStatus> {
  try {
    const session = await invoke<NeteaseSession>('netease_session');
    return { connected: session.loggedIn };
  } catch {
    return DISCONNECTED;
  }
}

const flow = new NeteaseLoginFlow(invoke, async () => (await getStatus()).connected);

export async function openNeteaseLogin(): Promise<LoginOutcome> {
  const outcome = await flow.open();
  if (outcome === 'connected') tell({ connected: true });
  return outcome;
}

export async function logoutNetease(): Promise<boolean> {
  await invoke('netease_logout');
  tell(DISCONNECTED);
  return true;
}

export function useNeteaseStatus(): NeteaseStatus {
  const [status, setStatus] = useState<NeteaseStatus>(DISCONNECTED);
  useEffect(() => {
    let live = true;
    const listener: Listener = (next) => live && setStatus(next);
    listeners.add(listener);
    void getStatus().then(listener);
    return () => {
      live = false;
      listeners.delete(listener);
    };
  }, []);
  return status;
}
