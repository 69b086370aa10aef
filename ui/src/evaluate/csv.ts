// Tables as spreadsheets produce and accept them: the delimiter guessed from the first line
// (comma, semicolon or tab, so cells copied from a spreadsheet paste as a table), quoted fields
// across line breaks, a byte-order mark ignored on reading and written on writing, CRLF line
// ends, and cells a spreadsheet would run as formulas written as text.
import type { Row } from './rows';

export const BOM = '\uFEFF';

const QUOTE = 34;
const CR = 13;
const LF = 10;
const TAB = 9;
const SEMICOLON = 59;
const COMMA = 44;

/** The delimiter of the first line: the most frequent of tab, ";" and "," outside quotes. */
export function sniffDelimiter(text: string): string {
  let tabs = 0;
  let semicolons = 0;
  let commas = 0;
  let quoted = false;
  for (let i = 0; i < text.length; i++) {
    const c = text.charCodeAt(i);
    if (c === QUOTE) quoted = !quoted;
    else if (quoted) continue;
    else if (c === LF || c === CR) break;
    else if (c === TAB) tabs++;
    else if (c === SEMICOLON) semicolons++;
    else if (c === COMMA) commas++;
  }
  // Comma wins every tie it is part of; tab wins a tie with ";".
  let choice = ',';
  let count = commas;
  if (tabs > count) [choice, count] = ['\t', tabs];
  if (semicolons > count) [choice, count] = [';', semicolons];
  return count > 0 ? choice : ',';
}

/**
 * The rows of the text. Beyond RFC 4180: a quote inside an unquoted field is text, text after a
 * closing quote joins the field, an unclosed quote takes the rest of the text, and blank lines
 * are skipped (a line of delimiters only is a row of empty cells).
 */
export function parseCsv(text: string, delimiter: string = sniffDelimiter(text)): string[][] {
  const d = delimiter.charCodeAt(0);
  const n = text.length;
  const rows: string[][] = [];
  let row: string[] = [];
  let field = '';
  const endRow = () => {
    row.push(field);
    field = '';
    if (row.length > 1 || row[0] !== '') rows.push(row);
    row = [];
  };
  let i = text.charCodeAt(0) === 0xfeff ? 1 : 0;
  while (i < n) {
    const c = text.charCodeAt(i);
    if (c === QUOTE && field === '') {
      i++;
      for (;;) {
        const q = text.indexOf('"', i);
        if (q < 0) {
          field += text.slice(i);
          i = n;
          break;
        }
        field += text.slice(i, q);
        if (text.charCodeAt(q + 1) === QUOTE) {
          field += '"';
          i = q + 2;
        } else {
          i = q + 1;
          break;
        }
      }
    } else if (c === d) {
      row.push(field);
      field = '';
      i++;
    } else if (c === CR || c === LF) {
      endRow();
      i += c === CR && text.charCodeAt(i + 1) === LF ? 2 : 1;
    } else {
      // An unquoted run up to the next delimiter or line break; quotes in it are text.
      let j = i + 1;
      while (j < n) {
        const k = text.charCodeAt(j);
        if (k === d || k === CR || k === LF) break;
        j++;
      }
      field += text.slice(i, j);
      i = j;
    }
  }
  if (field !== '' || row.length > 0) endRow();
  return rows;
}

const FORMULA_START = /^[=+\-@\t\r]/;
const NEEDS_QUOTES = /[",\r\n]/;

/** One cell as written: an apostrophe before a formula start, quoted when it must be. */
export function csvCell(text: string): string {
  const guarded = FORMULA_START.test(text) ? `'${text}` : text;
  return NEEDS_QUOTES.test(guarded) ? `"${guarded.replace(/"/g, '""')}"` : guarded;
}

/** The whole file: byte-order mark, comma-separated cells, CRLF after every line. */
export function toCsv(rows: readonly (readonly unknown[])[]): string {
  const lines = rows.map((cells) => {
    let line = '';
    for (let i = 0; i < cells.length; i++) {
      const value = cells[i];
      if (i > 0) line += ',';
      line += csvCell(value == null ? '' : String(value));
    }
    return line;
  });
  return `${BOM}${lines.join('\r\n')}\r\n`;
}

export interface DatasetTable {
  columns: string[];
  rows: Row[];
}

/** Column names from the first row (blank ones numbered, repeats made distinct), then the rows. */
export function tableFromRecords(table: readonly (readonly string[])[]): DatasetTable {
  if (table.length === 0) return { columns: [], rows: [] };
  const columns: string[] = [];
  const taken = new Set<string>();
  table[0].forEach((cell, i) => {
    const base = cell.trim() || `column ${i + 1}`;
    let name = base;
    for (let k = 2; taken.has(name); k++) name = `${base} (${k})`;
    taken.add(name);
    columns.push(name);
  });
  const rows: Row[] = new Array(table.length - 1);
  for (let r = 1; r < table.length; r++) {
    const cells = table[r];
    const row: Record<string, string> = Object.create(null);
    for (let i = 0; i < columns.length; i++) row[columns[i]] = cells[i] ?? '';
    rows[r - 1] = row;
  }
  return { columns, rows };
}
