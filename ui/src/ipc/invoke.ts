import { currentTransport } from './transport';
import type { Envelope, InvokeArgs, IpcMessage } from './types';

function toMessage(cmd: string, args: InvokeArgs | undefined): IpcMessage {
  if (args instanceof Uint8Array) return { cmd, bytes: Array.from(args) };
  if (args instanceof ArrayBuffer) return { cmd, bytes: Array.from(new Uint8Array(args)) };
  return { cmd, args: args ?? {} };
}

const isTexts = (value: unknown): value is string[] =>
  Array.isArray(value) && value.every((t) => typeof t === 'string');

function readEnvelope(cmd: string, reply: unknown): Envelope {
  let envelope: unknown = reply;
  let texts: string[] | undefined;
  if (Array.isArray(reply) && reply.length > 0 && isTexts(reply)) {
    [envelope, ...texts] = reply;
  }
  if (typeof envelope === 'string') {
    try {
      envelope = JSON.parse(envelope);
    } catch {
      envelope = undefined;
    }
  }
  if (
    typeof envelope === 'object' &&
    envelope !== null &&
    'ok' in envelope &&
    typeof envelope.ok === 'boolean' &&
    (!('texts' in envelope) || isTexts(envelope.texts))
  ) {
    return texts ? ({ ...envelope, texts } as Envelope) : (envelope as Envelope);
  }
  throw `The command ${cmd} got an answer that isn't readable.`;
}

function messageOf(error: unknown): string {
  if (error instanceof Error) return error.message;
  if (typeof error === 'string') return error;
  return String(error);
}

/**
 * Calls a named command of the native side. Resolves to the command's value; rejects with the
 * value the command failed with, normally its sentence as a plain string (not an Error).
 */
export async function invoke<T = unknown>(cmd: string, args?: InvokeArgs): Promise<T> {
  return (await invokeWithTexts<T>(cmd, args)).value;
}

/** `invoke` for a command that answers texts beside its value; none gives an empty list. */
export async function invokeWithTexts<T = unknown>(
  cmd: string,
  args?: InvokeArgs,
): Promise<{ value: T; texts: string[] }> {
  let reply: unknown;
  try {
    reply = await currentTransport()(toMessage(cmd, args));
  } catch (error) {
    throw messageOf(error);
  }
  const envelope = readEnvelope(cmd, reply);
  if (!envelope.ok) throw envelope.error;
  return { value: envelope.value as T, texts: envelope.texts ?? [] };
}
