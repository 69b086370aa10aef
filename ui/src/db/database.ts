import { invoke } from '../ipc';

/** A value for one `?` mark of a statement. */
export type SqlValue = string | number | boolean | null;

/** One row of a select, keyed by column name. */
export type SqlRow = Record<string, unknown>;

export interface ExecuteResult {
  rowsAffected: number;
  lastInsertId: number;
}

/** A database opened through the SQL command channel; every statement is one call. */
export class Database {
  /** `path` is the connection string the channel answered the load with. */
  constructor(readonly path: string) {}

  /** Creates, opens and migrates the database named by `connection`. */
  static async load(connection: string): Promise<Database> {
    const answered = await invoke<unknown>('plugin:sql|load', { db: connection });
    return new Database(typeof answered === 'string' && answered !== '' ? answered : connection);
  }

  select<T = SqlRow>(query: string, values: readonly SqlValue[] = []): Promise<T[]> {
    return invoke<T[]>('plugin:sql|select', { db: this.path, query, values });
  }

  execute(query: string, values: readonly SqlValue[] = []): Promise<ExecuteResult> {
    return invoke<ExecuteResult>('plugin:sql|execute', { db: this.path, query, values });
  }
}
