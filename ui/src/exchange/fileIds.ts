import type { SourceKind } from './exchangeTypes';
import { sha1 } from './sha1';

// Ids from files become UUID text, the only form sync sends to the user's other computers.

const UUID_TEXT = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/i;

// Name-based ids of imported rows live under this namespace. It must never change: the same file
// has to give the same ids on every computer and in every later version.
export const IMPORT_ID_NAMESPACE = '4193f58f-745e-463e-9f29-eb16eaac8d09';

export function isUuidText(id: string): boolean {
  return UUID_TEXT.test(id);
}

function uuidBytes(uuid: string): Uint8Array {
  const hex = uuid.replaceAll('-', '');
  return Uint8Array.from({ length: 16 }, (_, i) => parseInt(hex.slice(i * 2, i * 2 + 2), 16));
}

function uuidText(bytes: Uint8Array): string {
  const hex = Array.from(bytes, (b) => b.toString(16).padStart(2, '0')).join('');
  return `${hex.slice(0, 8)}-${hex.slice(8, 12)}-${hex.slice(12, 16)}-${hex.slice(16, 20)}-${hex.slice(20)}`;
}

/** A version-5 (SHA-1, name-based) UUID of `name` under `namespace`, lower case. */
export function uuidV5(namespace: string, name: string): string {
  const nameBytes = new TextEncoder().encode(name);
  const input = new Uint8Array(16 + nameBytes.length);
  input.set(uuidBytes(namespace));
  input.set(nameBytes, 16);
  const hash = sha1(input).slice(0, 16);
  hash[6] = (hash[6] & 0x0f) | 0x50;
  hash[8] = (hash[8] & 0x3f) | 0x80;
  return uuidText(hash);
}

// The ids the readers make up themselves; such rows always get a fresh id.
function isReaderId(source: SourceKind, id: string): boolean {
  return (source === 'markdown' && id.startsWith('md:')) || (source === 'stashel' && id === 'stashel:root');
}

/**
 * The library id a file's id asks for, or null when the row gets a fresh one: UUID text is
 * kept (in lower case), any other id becomes the name-based UUID of its source and itself.
 */
export function fileIdToLibraryId(source: SourceKind, id: string | undefined): string | null {
  if (id === undefined || id === '' || isReaderId(source, id)) return null;
  if (isUuidText(id)) return id.toLowerCase();
  return uuidV5(IMPORT_ID_NAMESPACE, `${source}:${id}`);
}
