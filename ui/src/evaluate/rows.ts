// Dataset rows map column names to text. Column names come from pasted tables and files, so any
// text is a name: "__proto__" and "constructor" included. Rows are null-prototype objects whose
// names are always own keys and are only read through own-property checks; as JSON they are
// plain objects.

/** One dataset row: column name to text. */
export type Row = Readonly<Record<string, string>>;

/** A row of the given cells, in order. */
export function rowOf(entries: Iterable<readonly [string, string]>): Row {
  const row: Record<string, string> = Object.create(null);
  for (const [name, value] of entries) row[name] = value;
  return row;
}

/** The row's value of the column, or "" when it has none. */
export function rowValue(row: Row | undefined, column: string): string {
  return row !== undefined && Object.hasOwn(row, column) ? row[column] : '';
}

/** A copy of the row with one value set. */
export function withValue(row: Row, column: string, value: string): Row {
  const next: Record<string, string> = Object.assign(Object.create(null), row);
  next[column] = value;
  return next;
}

/** The row as stored data: text values kept, numbers and flags as text, anything else dropped. */
export function toRow(value: unknown): Row | undefined {
  if (typeof value !== 'object' || value === null || Array.isArray(value)) return undefined;
  const row: Record<string, string> = Object.create(null);
  for (const [name, cell] of Object.entries(value)) {
    if (typeof cell === 'string') row[name] = cell;
    else if (typeof cell === 'number' || typeof cell === 'boolean') row[name] = String(cell);
  }
  return row;
}

/** The distinct column names of the rows, in first-seen order. */
export function rowColumns(rows: readonly Row[]): string[] {
  const seen = new Set<string>();
  for (const row of rows) for (const name of Object.keys(row)) seen.add(name);
  return [...seen];
}
