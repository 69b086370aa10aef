/** The current time as ISO-8601 UTC text with milliseconds and "Z" (24 characters). */
export function nowIso(): string {
  return new Date().toISOString();
}

/** A random version-4 UUID, lower case, 8-4-4-4-12. */
export function newId(): string {
  return crypto.randomUUID();
}
