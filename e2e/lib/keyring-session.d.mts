// Types of keyring-session.mjs for the page's tests.
export interface KeyringSession {
  address: string;
  env: Record<string, string>;
  stop(): Promise<void>;
}

export function startKeyringSession(log?: string): Promise<KeyringSession>;
