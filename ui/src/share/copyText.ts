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
