/**
 * Writes the text to the clipboard through the web view's asynchronous clipboard. Resolves to
 * false when the clipboard refuses (or there is none), never rejects.
 */
export async function copyText(text: string): Promise<boolean> {
  try {
    await navigator.clipboard.writeText(text);
    return true;
  } catch {
    return false;
  }
}

/**
 * Copies a text that is known only later. The web view lets a page write the clipboard only while
 * the user's click still counts, which an awaited request outlasts; so the write starts now, from
 * the click, and takes the text when it comes. Resolves to false when the clipboard refuses or the
 * text never comes (`text` rejects).
 */
export async function copyTextLater(text: Promise<string>): Promise<boolean> {
  const blob = text.then((t) => new Blob([t], { type: 'text/plain' }));
  blob.catch(() => {}); // a text that never comes is a refused copy, not an error
  try {
    await navigator.clipboard.write([new ClipboardItem({ 'text/plain': blob })]);
    return true;
  } catch {
    return false;
  }
}
