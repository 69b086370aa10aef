// Records the core's events as the page receives them, for the events named in watchEvents.
// Listeners are registered the page's own way ("plugin:event|listen"); the recorder wraps the
// page's event dispatcher, so every batch is seen before the page's handlers run.

const FENCE = 'e2e-fence';
// Far above the page's own handler ids, which count up from 1.
const FIRST_HANDLER = 900_000;

const INSTALL = `
  const [events, first, done] = arguments;
  if (!window.__e2eEvents) {
    window.__e2eEvents = [];
    window.__e2eWatched = new Set();
    const ipc = window.__vespraIpc;
    const dispatch = ipc.dispatch;
    ipc.dispatch = (batch) => {
      if (Array.isArray(batch))
        for (const item of batch) if (window.__e2eWatched.has(item?.event)) window.__e2eEvents.push(item);
      return dispatch(batch);
    };
  }
  const fresh = events.filter((e) => !window.__e2eWatched.has(e));
  Promise.all(fresh.map((event, i) =>
    window.webkit.messageHandlers.ipc
      .postMessage({ cmd: 'plugin:event|listen', args: { event, handler: first + window.__e2eWatched.size + i } })
      .then((reply) => { const r = JSON.parse(reply); if (!r.ok) throw new Error(r.error); })))
    .then(() => { for (const e of fresh) window.__e2eWatched.add(e); done(null); },
          (e) => done(String(e)));`;

// Starts recording `events` in the page loaded now (a new load forgets it).
export async function watchEvents(session, events) {
  const failure = await session.executeAsync(INSTALL, [...events, FENCE], FIRST_HANDLER);
  if (failure) throw new Error(`Could not listen to ${events.join(', ')}: ${failure}`);
}

// Every watched event the page has received so far, in order, as { event, payload }; the record
// is emptied. An event of the core's own queue emitted before this call is included: a marker
// event is sent through the same queue and awaited first.
export async function takeEvents(session) {
  const marker = `${Date.now()}-${Math.random()}`;
  const result = await session.executeAsync(
    `const [fence, marker, done] = arguments;
    window.webkit.messageHandlers.ipc.postMessage({ cmd: 'plugin:event|emit', args: { event: fence, payload: marker } });
    const deadline = Date.now() + 10000;
    const poll = () => {
      const at = window.__e2eEvents.findIndex((e) => e.event === fence && e.payload === marker);
      if (at >= 0) {
        const before = window.__e2eEvents.slice(0, at).filter((e) => e.event !== fence);
        window.__e2eEvents = window.__e2eEvents.slice(at + 1);
        done({ events: before });
      } else if (Date.now() > deadline) done({ timedOut: true });
      else setTimeout(poll, 20);
    };
    poll();`,
    FENCE,
    marker,
  );
  if (result.timedOut) throw new Error('The marker event did not come back from the core.');
  return result.events;
}
