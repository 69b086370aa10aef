// Calls into the page the way its own code does: the "ipc" script message handler, whose reply
// is the JSON text of an envelope {ok, value} or {ok: false, error}.

const POST = `
  const [message, done] = arguments;
  window.webkit.messageHandlers.ipc.postMessage(message).then(
    (reply) => done({ reply }),
    (error) => done({ thrown: String(error) }));`;

export class CommandRejected extends Error {
  constructor(cmd, error) {
    super(typeof error === 'string' ? error : JSON.stringify(error));
    this.cmd = cmd;
    this.error = error;
  }
}

// Posts a raw message; resolves to the parsed envelope.
export async function post(session, message) {
  const { reply, thrown } = await session.executeAsync(POST, message);
  if (thrown !== undefined) throw new Error(`postMessage failed: ${thrown}`);
  if (typeof reply !== 'string') throw new Error(`The reply is not JSON text: ${JSON.stringify(reply)}`);
  return JSON.parse(reply);
}

// Resolves to the command's value; rejects with CommandRejected carrying its sentence.
export async function invoke(session, cmd, args = {}) {
  const envelope = await post(session, { cmd, args });
  if (envelope.ok === true) return envelope.value;
  if (envelope.ok === false) throw new CommandRejected(cmd, envelope.error);
  throw new Error(`Not an envelope: ${JSON.stringify(envelope)}`);
}
