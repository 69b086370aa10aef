// Puts a generated library into the running application's database and its library store: the
// rows are made inside the page and written with one statement per table through the page's SQL
// command (a row at a time would take minutes for 10,000 prompts).
import { libraryGenSource } from './library-gen.mjs';

const FILL_SCRIPT = `
const [options, done] = arguments;
const generate = ${libraryGenSource};
const ipc = window.webkit.messageHandlers.ipc;
const execute = async (query, values) => {
  const envelope = JSON.parse(await ipc.postMessage({ cmd: 'plugin:sql|execute', args: { db: 'sqlite:vespra.db', query, values } }));
  if (!envelope.ok) throw new Error(String(envelope.error));
};
(async () => {
  const { folders, prompts } = generate(options);
  await execute(
    "INSERT INTO folders (id, name, parent_id, created_at) SELECT value->>'id', value->>'name', value->>'parent_id', value->>'created_at' FROM json_each(?)",
    [JSON.stringify(folders)]);
  await execute(
    "INSERT INTO prompts (id, title, content, folder_id, tags_json, description, is_favorite, use_count, last_used_at, created_at, updated_at) " +
    "SELECT value->>'id', value->>'title', value->>'content', value->>'folder_id', value->'tags', value->>'description', " +
    "value->>'is_favorite', value->>'use_count', value->>'last_used_at', value->>'created_at', value->>'updated_at' FROM json_each(?)",
    [JSON.stringify(prompts)]);
  await window.__vespra.libraryStore.getState().reload();
  const s = window.__vespra.libraryStore.getState();
  done({ prompts: s.prompts.length, folders: s.folders.length });
})().catch((e) => done({ error: String((e && e.message) || e) }));`;

/** Resolves to the numbers of prompts and folders the store holds afterwards. */
export async function fillLibrary(session, options) {
  const result = await session.call(
    'POST',
    '/execute/async',
    { script: FILL_SCRIPT, args: [options] },
    { timeoutMs: 300_000 },
  );
  if (result.error) throw new Error(`Filling the library failed: ${result.error}`);
  return result;
}
