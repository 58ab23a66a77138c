import { COMMAND_EVENT, type AppCommandMessage, type CommandHandler, type SyncChannel } from './messages';

interface Registration {
  handler: CommandHandler;
}

// One channel listener per window serves every registration, so removing one is immediate:
// an unsubscribe can never lose a race with a registration still on its way to the host
// (that race doubled handlers, and one "skip-next" skipped two tracks).
export function createCommandRouter(channel: SyncChannel, accepts: (from: string) => boolean) {
  const registrations = new Map<string, Set<Registration>>();

  function deliver(message: AppCommandMessage | null): void {
    if (!message || typeof message.command !== 'string' || !accepts(message.from)) return;
    const found = registrations.get(message.command);
    if (!found) return;
    for (const { handler } of Array.from(found)) {
      try {
        handler(message.data, message.from);
      } catch (error) {
        console.error('[appSync] command handler error:', error);
      }
    }
  }

  channel.listen<AppCommandMessage | null>(COMMAND_EVENT, deliver).catch(() => {});

  return {
    onCommand(command: string, handler: CommandHandler): () => void {
      const registration: Registration = { handler };
      let found = registrations.get(command);
      if (!found) registrations.set(command, (found = new Set()));
      found.add(registration);
      return () => {
        found.delete(registration);
      };
    },
  };
}
