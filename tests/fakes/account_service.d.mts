// Types of account_service.mjs for the page's tests.

export interface AccountServiceRequest {
  route:
    | 'authorize'
    | 'token'
    | 'refresh'
    | 'logout'
    | 'me'
    | 'shareCreate'
    | 'shareList'
    | 'shareRevoke'
    | 'shareFetch'
    | 'push'
    | 'pull'
    | 'other';
  method: string;
  target: string;
  query: string | null;
  headers: Record<string, string | string[] | undefined>;
  body: string;
  at: number;
  answeredAt: number | null;
  serviceMs: number | null;
}

export interface ScriptedAnswer {
  status?: number;
  body?: string;
  headers?: Record<string, string>;
  delayMs?: number;
  hang?: boolean;
  close?: boolean;
  hold?: boolean;
  closeAfter?: boolean;
  cut?: boolean;
}

/** A link as the fake service keeps it. */
export interface StoredShare {
  slug: string;
  url: string;
  promptId: string;
  title: string;
  description: string;
  content: string;
  tags: string[];
  createdAt: string;
  updatedAt: string;
  expiresAt: string | null;
  revoked: boolean;
}

export interface AccountService {
  port: number;
  origin: string;
  account: { id: string; email: string | null; name?: string | null };
  accessTtlSeconds: number;
  exp: string | null | undefined;
  authorizeError: { error: string; description?: string } | null;
  sharePageBase: string;
  requests: AccountServiceRequest[];
  problems: string[];
  script(route: string, ...answers: ScriptedAnswer[]): void;
  unscript(route: string): void;
  accounts: Record<string, { id: string; email: string | null; name?: string | null }>;
  issueRefreshToken(accountId?: string): string;
  refreshTokenState(token: string): 'live' | 'retired' | 'unknown';
  liveRefreshTokens(): string[];
  routeRequests(route: string): AccountServiceRequest[];
  addShare(fields?: Partial<StoredShare>): StoredShare;
  shares(): StoredShare[];
  clearShares(): void;
  release(): void;
  close(): Promise<void>;
}

export const CLIENT_ID: string;
export function formEncode(text: string): string;
export function startAccountService(options?: { routes?: Record<string, unknown> }): Promise<AccountService>;
