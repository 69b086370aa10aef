/** Turns any caught value into display text; native failures are sentences already. */
export function errorText(error: unknown): string {
  if (typeof error === 'string') return error;
  if (error instanceof Error) return error.message;
  try {
    const json = JSON.stringify(error);
    // undefined, functions and symbols have no JSON text.
    if (typeof json === 'string') return json;
  } catch {
    // circular or BigInt values: plain text below
  }
  try {
    return String(error);
  } catch {
    return Object.prototype.toString.call(error);
  }
}
