// Types of sync_service.mjs for the page's tests.
import type { AccountService } from './account_service.mjs';

export interface SyncLibrary {
  cursor: number;
  folders: Array<Record<string, unknown>>;
  prompts: Array<Record<string, unknown>>;
  versions: Array<Record<string, unknown>>;
}

export interface SyncService extends AccountService {
  pageSize: number;
  alwaysMore: boolean;
  rejectOnce(...ids: string[]): void;
  library(accountId?: string): SyncLibrary;
}

export function pushProblem(raw: string): string | null;
export function startSyncService(): Promise<SyncService>;
