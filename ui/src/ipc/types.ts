// What the page sends over the command channel: named arguments, or a raw byte body.
export type IpcMessage =
  | { cmd: string; args: Record<string, unknown> }
  | { cmd: string; bytes: number[] };

// The native side's answer to one call; a large answer may carry texts beside its value, which
// come as they are rather than inside the JSON.
export type Envelope = { ok: true; value: unknown; texts?: string[] } | { ok: false; error: unknown };

// Sends one message and resolves to the envelope as the window delivers it: its JSON text, or a
// list of that text followed by the answer's texts.
export type Transport = (message: IpcMessage) => Promise<unknown>;

export type InvokeArgs = Record<string, unknown> | Uint8Array | ArrayBuffer;

export interface IpcEvent<T = unknown> {
  event: string;
  payload: T;
}

export type EventHandler<T = unknown> = (event: IpcEvent<T>) => void;

export type UnlistenFn = () => Promise<void>;
