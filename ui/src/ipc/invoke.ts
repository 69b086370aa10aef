import { currentTransport } from './transport';
import type { Envelope, InvokeArgs, IpcMessage } from './types';

function toMessage(cmd: string, args: InvokeArgs | undefined): IpcMessage {
  if (args instanceof Uint8Array) return { cmd, bytes: Array.from(args) };
  if (args instanceof ArrayBuffer) return { cmd, bytes: Array.from(new Uint8Array(args)) };
  return { cmd, args: args ?? {} };
}

function readEnvelope(cmd: string, reply: unknown): Envelope {
  let envelope: unknown = reply;
  if (typeof reply === 'string') {
    try {
      envelope = JSON.parse(reply);
    } catch {
      envelope = undefined;
    }
  }
  if (
    typeof envelope === 'object' &&
    envelope !== null &&
    'ok' in envelope &&
    typeof envelope.ok === 'boolean'
  ) {
    return envelope as Envelope;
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
  let reply: unknown;
  try {
    reply = await currentTransport()(toMessage(cmd, args));
  } catch (error) {
    throw messageOf(error);
  }
  const envelope = readEnvelope(cmd, reply);
  if (!envelope.ok) throw envelope.error;
  return envelope.value as T;
}
