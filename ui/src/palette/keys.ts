/** Key tests shared by the views' own shortcuts. */

type KeyEventLike = Pick<KeyboardEvent, 'key' | 'ctrlKey' | 'metaKey' | 'altKey' | 'shiftKey' | 'target'>;

/** True when the key goes to a text field, a select or editable content. */
export function isTypingTarget(event: Pick<KeyboardEvent, 'target'>): boolean {
  const target = event.target as HTMLElement | null;
  if (!target || typeof (target as { tagName?: unknown }).tagName !== 'string') return false;
  const tag = target.tagName;
  return tag === 'INPUT' || tag === 'TEXTAREA' || tag === 'SELECT' || target.isContentEditable === true;
}

/** Ctrl (or Meta, the Super key here) with `key`, no Alt, and Shift exactly when asked for. */
export function isShortcut(event: KeyEventLike, key: string, shift = false): boolean {
  return (
    (event.ctrlKey || event.metaKey) &&
    !event.altKey &&
    event.shiftKey === shift &&
    event.key.toLowerCase() === key.toLowerCase()
  );
}
