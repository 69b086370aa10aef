import type { IpcMessage } from '../ipc';

type Answer = { ok: true; value: unknown } | { ok: false; error: unknown };

// Records every message and answers with the envelope text the window would deliver.
export function fakeTransport(answer: (m: IpcMessage) => Answer = () => ({ ok: true, value: null })) {
  const sent: IpcMessage[] = [];
  const transport = async (message: IpcMessage) => {
    sent.push(message);
    return JSON.stringify(answer(message));
  };
  return { sent, transport };
}
