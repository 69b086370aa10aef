import { create } from 'zustand';
import { deleteRun, insertRun, selectRuns, type RunRecord, type UnreadableRun } from './runHistoryDb';

export interface RunHistoryStore {
  /** Newest first. */
  runs: RunRecord[];
  selectedRunId: string | null;
  load(): Promise<void>;
  addRun(record: RunRecord): Promise<void>;
  remove(id: string): Promise<void>;
  forgetPrompt(promptId: string): void;
  select(id: string | null): void;
  selected(): RunRecord | undefined;
}

function unreadableSentence(unreadable: readonly UnreadableRun[]): string {
  if (unreadable.length === 1) return unreadable[0].reason;
  return `${unreadable.length} stored runs can't be read. The first: ${unreadable[0].reason}`;
}

export const useRunHistoryStore = create<RunHistoryStore>()((set, get) => ({
  runs: [],
  selectedRunId: null,

  async load() {
    const { runs, unreadable } = await selectRuns();
    set({ runs });
    // The readable runs stay listed (and can be deleted); the failure is still reported.
    if (unreadable.length > 0) throw new Error(unreadableSentence(unreadable));
  },

  async addRun(record) {
    await insertRun(record);
    set((s) => ({ runs: [record, ...s.runs] }));
  },

  async remove(id) {
    await deleteRun(id);
    set((s) => ({
      runs: s.runs.filter((r) => r.id !== id),
      selectedRunId: s.selectedRunId === id ? null : s.selectedRunId,
    }));
  },

  forgetPrompt(promptId) {
    set((s) => {
      const runs = s.runs.filter((r) => r.prompt_id !== promptId);
      return { runs, selectedRunId: runs.some((r) => r.id === s.selectedRunId) ? s.selectedRunId : null };
    });
  },

  select(id) {
    set({ selectedRunId: id });
  },

  selected() {
    const { runs, selectedRunId } = get();
    return runs.find((r) => r.id === selectedRunId);
  },
}));
