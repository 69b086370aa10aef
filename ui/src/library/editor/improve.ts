import { invoke } from '../../ipc';
import { scanTemplateVars } from '../templateVars';

/** The answer of ai_improve_prompt. */
export interface ImproveResult {
  improved_prompt: string;
  changes: string[];
  why: string;
}

export const DEFAULT_GOAL = 'Make it clearer and more effective';

/** Asks the model for a better text; an empty goal box asks for the default goal. */
export function improvePrompt(promptText: string, goal: string): Promise<ImproveResult> {
  return invoke<ImproveResult>('ai_improve_prompt', {
    promptText,
    goal: goal.trim() === '' ? DEFAULT_GOAL : goal,
  });
}

const braced = (names: readonly string[]) => names.map((n) => `{{${n}}}`).join(', ');

/** What an improved text drops and adds of the placeholders, as sentences; none when it keeps them. */
export function placeholderWarnings(current: string, improved: string): string[] {
  const before = scanTemplateVars(current);
  const after = scanTemplateVars(improved);
  const dropped = before.filter((n) => !after.includes(n));
  const added = after.filter((n) => !before.includes(n));
  const lines: string[] = [];
  if (dropped.length > 0) {
    const it = dropped.length === 1 ? 'it' : 'them';
    lines.push(`Drops ${braced(dropped)}: runs and batches would no longer fill ${it}.`);
  }
  if (added.length > 0) {
    const one = added.length === 1;
    lines.push(
      `Adds ${braced(added)}: datasets need ${one ? 'a column' : 'columns'} for ${one ? 'it' : 'them'}.`,
    );
  }
  return lines;
}
