/**
 * Writes settings in the order they were made. The page's statements run on a pool of
 * connections, so two quick writes of one key could land the wrong way round; here a newer value
 * waits for the write before it, and of the values that waited only the latest is written.
 * Callers do not wait: memory has changed already, and a failed write is reported through
 * `onError`.
 */
export interface SettingsWriter {
  write(key: string, value: string): void;
  /** Resolves once every write started so far has ended (failed ones included). */
  settled(): Promise<void>;
}

interface KeyQueue {
  running: Promise<void>;
  pending: string | undefined;
}

export function createSettingsWriter(
  store: (key: string, value: string) => Promise<void>,
  onError: (error: unknown) => void,
): SettingsWriter {
  const queues = new Map<string, KeyQueue>();

  const drain = async (key: string, first: string) => {
    let value: string | undefined = first;
    while (value !== undefined) {
      try {
        await store(key, value);
      } catch (error) {
        onError(error);
      }
      const queue = queues.get(key)!;
      value = queue.pending;
      queue.pending = undefined;
    }
    queues.delete(key);
  };

  return {
    write(key, value) {
      const queue = queues.get(key);
      if (queue) {
        queue.pending = value;
        return;
      }
      const entry: KeyQueue = { running: Promise.resolve(), pending: undefined };
      queues.set(key, entry);
      entry.running = drain(key, value);
    },
    async settled() {
      while (queues.size > 0) await Promise.all([...queues.values()].map((q) => q.running));
    },
  };
}
