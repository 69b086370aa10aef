import { openLibraryDb } from '../db';

/** How many stored runs belong to the prompt. */
export async function countRunsForPrompt(promptId: string): Promise<number> {
  const db = await openLibraryDb();
  const rows = await db.select<{ n: number }>('SELECT COUNT(*) AS n FROM runs WHERE prompt_id=?', [
    promptId,
  ]);
  return Number(rows[0]?.n ?? 0);
}
