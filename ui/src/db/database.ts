import { invoke, invokeWithTexts } from '../ipc';

/** A value for one `?` mark of a statement. */
export type SqlValue = string | number | boolean | null;

/** One row of a select, keyed by column name. */
export type SqlRow = Record<string, unknown>;

export interface ExecuteResult {
  rowsAffected: number;
  lastInsertId: number;
}

/** Rows with their ASCII texts apart, as `plugin:sql|select_packed` answers them. */
interface PackedRows {
  columns: string[];
  /** Each row's cells in column order; "" stands for the next text of the answer's texts. */
  rows: unknown[][];
  /** The lengths of those texts, in turn. */
  lengths: number[];
}

/** Sets a row's column as JSON.parse makes it: one named "__proto__" too is a plain property. */
export function setColumn(row: Record<string, unknown>, name: string, value: unknown): void {
  if (name === '__proto__') {
    Object.defineProperty(row, name, { value, enumerable: true, writable: true, configurable: true });
  } else {
    row[name] = value;
  }
}

const UNREADABLE_ROWS = 'The rows of a select came back in a form that cannot be read.';

/** The rows `select` answers, made from a packed answer and the one text it carries. */
export function unpackRows(packed: PackedRows, texts: readonly string[]): SqlRow[] {
  const { columns, rows, lengths } = packed;
  const [text] = texts;
  if (!Array.isArray(columns) || !Array.isArray(rows) || !Array.isArray(lengths)) throw UNREADABLE_ROWS;
  if (typeof text !== 'string' || texts.length !== 1) throw UNREADABLE_ROWS;
  let k = 0;
  let at = 0;
  const out: SqlRow[] = new Array(rows.length);
  for (let r = 0; r < rows.length; r++) {
    const cells = rows[r];
    if (!Array.isArray(cells) || cells.length !== columns.length) throw UNREADABLE_ROWS;
    const row: SqlRow = {};
    for (let c = 0; c < columns.length; c++) {
      let value = cells[c];
      if (value === '') {
        const n = lengths[k++];
        if (typeof n !== 'number') throw UNREADABLE_ROWS;
        value = text.slice(at, (at += n));
      }
      setColumn(row, columns[c], value);
    }
    out[r] = row;
  }
  if (k !== lengths.length || at !== text.length) throw UNREADABLE_ROWS;
  return out;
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

  /**
   * The rows of `select`, with their texts sent apart from the JSON: for large reads, since the
   * page then needs to parse only the small rest.
   */
  async selectPacked<T = SqlRow>(query: string, values: readonly SqlValue[] = []): Promise<T[]> {
    const { value, texts } = await invokeWithTexts<PackedRows>('plugin:sql|select_packed', {
      db: this.path,
      query,
      values,
    });
    return unpackRows(value, texts) as T[];
  }

  execute(query: string, values: readonly SqlValue[] = []): Promise<ExecuteResult> {
    return invoke<ExecuteResult>('plugin:sql|execute', { db: this.path, query, values });
  }
}
