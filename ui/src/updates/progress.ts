/**
 * Download progress in whole percent: received over total, rounded half up and capped at 100;
 * null while no total is known.
 */
export function progressPercent(received: number, total: number): number | null {
  if (!(total > 0)) return null;
  // In integers, so a half is exactly a half.
  return Math.min(100, Math.floor((200 * received + total) / (2 * total)));
}
