import type { IpcMessage, Transport } from './types';

interface IpcMessageHandler {
  postMessage(message: IpcMessage): Promise<unknown>;
}

declare global {
  interface Window {
    webkit?: { messageHandlers?: { ipc?: IpcMessageHandler } };
  }
}

// The window's script message handler "ipc"; it answers with the envelope's JSON text, or with a
// list of that text and the texts the answer carries beside it.
export const webkitTransport: Transport = (message) => {
  const handler = typeof window === 'undefined' ? undefined : window.webkit?.messageHandlers?.ipc;
  if (!handler) {
    return Promise.reject(new Error("The command channel isn't available in this page."));
  }
  return handler.postMessage(message);
};

let current: Transport = webkitTransport;

// Tests route calls elsewhere (the stdio test host, a fake); the window keeps the default.
export function setTransport(transport: Transport): void {
  current = transport;
}

export function resetTransport(): void {
  current = webkitTransport;
}

export function currentTransport(): Transport {
  return current;
}
