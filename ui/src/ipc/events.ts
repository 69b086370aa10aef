import { invoke } from './invoke';
import type { EventHandler, IpcEvent, UnlistenFn } from './types';

interface Registration {
  id: number;
  handler: EventHandler<never>;
}

const registry = new Map<string, Registration[]>();
let lastId = 0;

function report(event: string, error: unknown): void {
  console.error(`Listener of "${event}" failed:`, error);
}

function deliver(item: unknown): void {
  if (typeof item !== 'object' || item === null || typeof (item as IpcEvent).event !== 'string') {
    console.error('Ignored a malformed event from the native side:', item);
    return;
  }
  const { event, payload } = item as IpcEvent;
  // A snapshot, so handlers that listen or unlisten while running don't shift this delivery.
  for (const { handler } of [...(registry.get(event) ?? [])]) {
    try {
      const result = (handler as EventHandler)({ event, payload }) as unknown;
      if (result instanceof Promise) result.catch((error) => report(event, error));
    } catch (error) {
      report(event, error);
    }
  }
}

/** Delivers a batch of events, in emit order, to the page's handlers. The native side calls it. */
export function dispatch(batch: unknown): void {
  if (!Array.isArray(batch)) {
    console.error('Ignored a malformed event batch from the native side:', batch);
    return;
  }
  for (const item of batch) deliver(item);
}

function removeLocal(event: string, id: number): boolean {
  const list = registry.get(event);
  const index = list?.findIndex((r) => r.id === id) ?? -1;
  if (!list || index < 0) return false;
  list.splice(index, 1);
  if (list.length === 0) registry.delete(event);
  return true;
}

/**
 * Registers a handler for a native event. Resolves once the native side has the listener, so a
 * caller can await it before invoking a command whose events it wants. The returned function
 * removes the handler; calling it again does nothing.
 */
export async function listen<T = unknown>(
  event: string,
  handler: EventHandler<T>,
): Promise<UnlistenFn> {
  const id = ++lastId;
  const list = registry.get(event) ?? [];
  list.push({ id, handler: handler as EventHandler<never> });
  registry.set(event, list);
  try {
    await invoke('plugin:event|listen', { event, handler: id });
  } catch (error) {
    removeLocal(event, id);
    throw error;
  }
  return async () => {
    if (removeLocal(event, id)) await invoke('plugin:event|unlisten', { event, eventId: id });
  };
}

export interface IpcGlobal {
  dispatch(batch: unknown): void;
}

declare global {
  // eslint-disable-next-line no-var
  var __vespraIpc: IpcGlobal | undefined;
}

// The native side delivers events by evaluating `window.__vespraIpc.dispatch([...])`.
globalThis.__vespraIpc = { dispatch };
