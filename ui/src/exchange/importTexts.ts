import type { ImportPlan, SourceKind } from './exchangeTypes';

// The words of the import and export page, singular and plural.

export const SOURCE_LABELS: Record<SourceKind, string> = {
  vespra: 'Vespra export',
  stashel: 'Stashel export',
  markdown: 'Markdown',
};

const counted = (n: number, word: string) => `${n} ${word}${n === 1 ? '' : 's'}`;

/** "Vespra export · 3 prompts" */
export function fileLineText(source: SourceKind, prompts: number): string {
  return `${SOURCE_LABELS[source]} · ${counted(prompts, 'prompt')}`;
}

export function planIsEmpty(plan: ImportPlan): boolean {
  return plan.prompts.length === 0 && plan.folders.length === 0;
}

export function importSummary(plan: ImportPlan): string {
  if (planIsEmpty(plan)) {
    return plan.skipped > 0 ? `All ${plan.skipped} prompts are already in the library.` : 'Nothing to import.';
  }
  let text = `Adds ${counted(plan.prompts.length, 'prompt')}`;
  if (plan.folders.length > 0) text += `, ${counted(plan.folders.length, 'folder')}`;
  if (plan.versions.length > 0) text += ` and ${counted(plan.versions.length, 'earlier version')}`;
  return text + (plan.skipped > 0 ? `. Skips ${plan.skipped} already in the library.` : '.');
}

export function importedToast(plan: ImportPlan): string {
  let text = `Imported ${counted(plan.prompts.length, 'prompt')}`;
  if (plan.folders.length > 0) text += ` and ${counted(plan.folders.length, 'folder')}`;
  if (plan.skipped > 0) text += ` (${plan.skipped} already in the library)`;
  return text;
}

export function importStoppedToast(error: string): string {
  return `Import stopped: ${error}. Anything before the error was imported.`;
}

export function savedToast(prompts: number, path: string): string {
  return `Saved ${counted(prompts, 'prompt')} to ${path}`;
}

/** Rows an import writes: folders, prompts and versions. */
export function planRows(plan: ImportPlan): number {
  return plan.folders.length + plan.prompts.length + plan.versions.length;
}
