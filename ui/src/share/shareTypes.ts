// The share records as the core hands them to the page (camelCase keys, timestamps as text).

/** One of the user's links. */
export interface ShareInfo {
  slug: string;
  /** The public page's address, as the service built it. */
  url: string;
  promptId: string;
  title: string;
  createdAt: string;
  updatedAt: string;
  /** Null: the link never expires. */
  expiresAt: string | null;
}

/** A shared prompt as anyone can fetch it. Every text in it comes from someone else. */
export interface PublicShare {
  slug: string;
  title: string;
  description: string;
  content: string;
  tags: string[];
  updatedAt: string;
  expiresAt: string | null;
}

/** A link opened from outside the page; `fork` asks to fork it at once. */
export interface PendingShare {
  slug: string;
  fork: boolean;
}

/** The `request` of share_create. */
export interface ShareCreate {
  promptId: string;
  title: string;
  description: string;
  content: string;
  tags: string[];
  expiresInDays: number | null;
}
