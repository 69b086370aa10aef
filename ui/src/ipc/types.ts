// What the page sends over the command channel: named arguments, or a raw byte body.
export type IpcMessage =
  | { cmd: string; args: Record<string, unknown> }
  | { cmd: string; bytes: number[] };

// The native side's answer to one call.
export type Envelope = { ok: true; value: unknown } | { ok: false; error: unknown };

// Sends one message and resolves to the envelope, as the JSON text the window delivers.
export type Transport = (message: IpcMessage) => Promise<unknown>;

export type InvokeArgs = Record<string, unknown> | Uint8Array | ArrayBuffer;

export interface IpcEvent<T = unknown> {
  event: string;
  payload: T;
}

export type EventHandler<T = unknown> = (event: IpcEvent<T>) => void;

export type UnlistenFn = () => Promise<void>;
