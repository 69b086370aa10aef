// The JSON readers' field rules. Only own properties count, so a key such as "constructor" or
// "__proto__" in a file reads like any other unknown key.

export type FileObject = Record<string, unknown>;

/** An object as read; anything else (a list, text, null) counts as an empty object. */
export function asObject(value: unknown): FileObject {
  return typeof value === 'object' && value !== null && !Array.isArray(value) ? (value as FileObject) : {};
}

export function field(object: FileObject, key: string): unknown {
  return Object.hasOwn(object, key) ? object[key] : undefined;
}

export function textField(object: FileObject, key: string): string | undefined {
  const value = field(object, key);
  return typeof value === 'string' ? value : undefined;
}

export function nonEmptyText(object: FileObject, key: string): string | undefined {
  const value = textField(object, key);
  return value === '' ? undefined : value;
}

export function listField(object: FileObject, key: string): unknown[] {
  const value = field(object, key);
  return Array.isArray(value) ? value : [];
}

/** The list's elements as objects (those that aren't count as empty ones). */
export function objectList(object: FileObject, key: string): FileObject[] {
  return listField(object, key).map(asObject);
}

export function textMembers(list: readonly unknown[]): string[] {
  return list.filter((v): v is string => typeof v === 'string');
}

export function flag(object: FileObject, key: string): boolean {
  return field(object, key) === true;
}

/** A count of at least 0, rounded down; anything else (and a number too large to be finite) is 0. */
export function count(object: FileObject, key: string): number {
  const value = field(object, key);
  return typeof value === 'number' && Number.isFinite(value) && value >= 0 ? Math.floor(value) : 0;
}

/** A value as message text, the way String() writes it; never throws. */
export function valueText(value: unknown): string {
  if (value === null || typeof value !== 'object') return String(value);
  try {
    return String(value);
  } catch {
    // A list too deeply nested to write, or an object whose "toString" key is data.
    return Object.prototype.toString.call(value);
  }
}
