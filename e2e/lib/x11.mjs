// Just enough of the X11 protocol to send a window manager's close request (WM_DELETE_WINDOW) to
// a window. xdotool's windowclose destroys the window instead, and wmctrl asks a window manager,
// which a bare Xvfb has none of.
import { readFileSync } from 'node:fs';
import { hostname } from 'node:os';
import net from 'node:net';

const pad4 = (n) => (4 - (n % 4)) % 4;

function parseDisplay(display) {
  const m = /^(?:unix)?:(\d+)(?:\.\d+)?$/.exec(display ?? '');
  if (!m) throw new Error(`Only local displays are supported, DISPLAY is "${display}".`);
  return m[1];
}

// The MIT-MAGIC-COOKIE-1 for the display from the Xauthority file, if there is one.
function cookieFor(number) {
  const file = process.env.XAUTHORITY || (process.env.HOME ? `${process.env.HOME}/.Xauthority` : '');
  let data;
  try {
    data = readFileSync(file);
  } catch {
    return null;
  }
  let at = 0;
  const field = () => {
    const len = data.readUInt16BE(at);
    const value = data.subarray(at + 2, at + 2 + len);
    at += 2 + len;
    return value;
  };
  while (at + 2 <= data.length) {
    const family = data.readUInt16BE(at);
    at += 2;
    const address = field().toString();
    const num = field().toString();
    const name = field().toString();
    const cookie = field();
    // FamilyLocal entries name this host; FamilyWild ones match any.
    const local = (family === 256 && address === hostname()) || family === 0xffff;
    if (local && (num === number || num === '') && name === 'MIT-MAGIC-COOKIE-1') return cookie;
  }
  return null;
}

function setupRequest(cookie) {
  const name = cookie ? Buffer.from('MIT-MAGIC-COOKIE-1') : Buffer.alloc(0);
  const data = cookie ?? Buffer.alloc(0);
  const b = Buffer.alloc(12 + name.length + pad4(name.length) + data.length + pad4(data.length));
  b.write('l', 0); // little-endian
  b.writeUInt16LE(11, 2);
  b.writeUInt16LE(0, 4);
  b.writeUInt16LE(name.length, 6);
  b.writeUInt16LE(data.length, 8);
  name.copy(b, 12);
  data.copy(b, 12 + name.length + pad4(name.length));
  return b;
}

function internAtom(name) {
  const n = Buffer.from(name);
  const b = Buffer.alloc(8 + n.length + pad4(n.length));
  b.writeUInt8(16, 0); // InternAtom
  b.writeUInt8(0, 1); // create if missing
  b.writeUInt16LE(b.length / 4, 2);
  b.writeUInt16LE(n.length, 4);
  n.copy(b, 8);
  return b;
}

function sendClientMessage(window, type, data0) {
  const b = Buffer.alloc(44);
  b.writeUInt8(25, 0); // SendEvent
  b.writeUInt8(0, 1); // no propagation
  b.writeUInt16LE(11, 2);
  b.writeUInt32LE(window, 4);
  b.writeUInt32LE(0, 8); // empty mask: to the client that created the window
  const e = 12;
  b.writeUInt8(33, e); // ClientMessage
  b.writeUInt8(32, e + 1); // format
  b.writeUInt32LE(window, e + 4);
  b.writeUInt32LE(type, e + 8);
  b.writeUInt32LE(data0, e + 12);
  b.writeUInt32LE(0, e + 16); // CurrentTime
  return b;
}

const getInputFocus = () => {
  const b = Buffer.alloc(4);
  b.writeUInt8(43, 0);
  b.writeUInt16LE(1, 2);
  return b;
};

// A connection that reads the setup answer, then one 32-byte reply or error per request sent.
async function connect(display) {
  const number = parseDisplay(display);
  const socket = net.createConnection(`/tmp/.X11-unix/X${number}`);
  let buffered = Buffer.alloc(0);
  let waiter = null;
  const pump = () => {
    if (waiter && buffered.length >= waiter.size(buffered)) {
      const size = waiter.size(buffered);
      const chunk = buffered.subarray(0, size);
      buffered = buffered.subarray(size);
      const w = waiter;
      waiter = null;
      w.resolve(chunk);
    }
  };
  socket.on('data', (d) => {
    buffered = Buffer.concat([buffered, d]);
    pump();
  });
  const failures = new Promise((_, reject) => {
    socket.on('error', reject);
    socket.on('close', () => reject(new Error('The X server closed the connection.')));
  });
  failures.catch(() => {});
  const read = (size) =>
    Promise.race([
      new Promise((resolve) => {
        waiter = { size, resolve };
        pump();
      }),
      failures,
    ]);
  await Promise.race([new Promise((r) => socket.once('connect', r)), failures]);
  socket.write(setupRequest(cookieFor(number)));
  const setup = await read((b) => (b.length < 8 ? Infinity : 8 + 4 * b.readUInt16LE(6)));
  if (setup[0] !== 1) {
    const reason = setup.subarray(8, 8 + setup[1]).toString();
    socket.destroy();
    throw new Error(`The X server refused the connection: ${reason || 'authentication needed'}.`);
  }
  const reply = async (req) => {
    socket.write(req);
    const r = await read(() => 32);
    if (r[0] === 0)
      throw new Error(`X request ${r[10]} failed with error ${r[1]} (resource ${r.readUInt32LE(4)}).`);
    return r;
  };
  return { socket, reply, send: (req) => socket.write(req) };
}

// Sends the close request the window's title-bar button would: a WM_PROTOCOLS client message
// carrying WM_DELETE_WINDOW. Resolves once the server has passed it on.
export async function requestWindowClose(windowId, display = process.env.DISPLAY) {
  const x = await connect(display);
  try {
    const protocols = (await x.reply(internAtom('WM_PROTOCOLS'))).readUInt32LE(8);
    const deleteWindow = (await x.reply(internAtom('WM_DELETE_WINDOW'))).readUInt32LE(8);
    x.send(sendClientMessage(Number(windowId), protocols, deleteWindow));
    // A round trip proves the server has handled the event (a bad window would answer an error).
    await x.reply(getInputFocus());
  } finally {
    x.socket.destroy();
  }
}
