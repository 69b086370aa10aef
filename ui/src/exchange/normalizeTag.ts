/** The one rule for tag text: trimmed, lower case, inner white space as "-", one leading "#" gone. */
export function normalizeTag(text: string): string {
  const tag = text.trim().toLowerCase().replace(/\s+/g, '-');
  return tag.startsWith('#') ? tag.slice(1) : tag;
}
