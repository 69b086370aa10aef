import { describe, expect, it } from 'vitest';
import { BOM, csvCell, parseCsv, sniffDelimiter, tableFromRecords, toCsv } from './csv';
import { rowValue } from './rows';

describe('sniffDelimiter', () => {
  it.each([
    ['two semicolons beat one comma', 'a;b;c,d\n1;2;3', ';'],
    ['a tie of commas and semicolons goes to the comma', 'a;b,c\n', ','],
    ['no candidate at all gives a comma', 'just one column\nx', ','],
    ['tabs beat commas', 'a\tb\tc,d', '\t'],
    ['tab wins a tie with semicolons that outnumber commas', 'a\tb\tc;d;e', '\t'],
    ['only the first line counts', 'a,b\n;;;;;', ','],
    ['delimiters inside quotes are not counted', '"a;b;c",d', ','],
    ['a quoted line break does not end the first line', '"x\n;;;";y;z', ';'],
    ['a CR ends the first line', 'a\rb;c;d', ','],
  ])('%s', (_, text, expected) => {
    expect(sniffDelimiter(text)).toBe(expected);
  });
});

describe('parseCsv', () => {
  it.each<[string, string, string | undefined, string[][]]>([
    // RFC 4180
    ['plain rows with CRLF', 'a,b\r\n1,2\r\n', undefined, [['a', 'b'], ['1', '2']]],
    ['a quoted CRLF and a doubled quote make one cell', 'a,"line 1\r\nsays ""hi"""\r\nx,y', undefined, [['a', 'line 1\r\nsays "hi"'], ['x', 'y']]],
    ['empty quoted fields', '"",x,""\n', undefined, [['', 'x', '']]],
    ['a quoted delimiter stays in the cell', '"a,b",c', undefined, [['a,b', 'c']]],
    // where it departs from RFC 4180
    ['a quote inside an unquoted field is text', 'ab"c,d"', undefined, [['ab"c', 'd"']]],
    ['text after a closing quote joins the field', '"ab"cd,e', undefined, [['abcd', 'e']]],
    ['an unclosed quote takes the rest of the text', 'a,"open\nstill,open', undefined, [['a', 'open\nstill,open']]],
    ['blank lines are skipped', 'a,b\n\n\r\n1,2\n\n', undefined, [['a', 'b'], ['1', '2']]],
    ['a line of commas is a row of empty cells', 'a,b\n,\n', undefined, [['a', 'b'], ['', '']]],
    ['a lone CR ends a row', 'a\rb\rc', undefined, [['a'], ['b'], ['c']]],
    ['a trailing delimiter gives a last empty cell', 'a,', undefined, [['a', '']]],
    ['one leading byte-order mark is dropped', `${BOM}name,age\nAda,36`, undefined, [['name', 'age'], ['Ada', '36']]],
    ['spreadsheet cells: a comma inside a tab-separated cell stays', 'city\tnote\nParis\tbig, old\n', undefined, [['city', 'note'], ['Paris', 'big, old']]],
    ['the delimiter given wins over the sniffed one', 'a;b,c', ',', [['a;b', 'c']]],
    ['nothing gives no rows', '', undefined, []],
    ['a row of one empty quoted cell is skipped', '""\nx', undefined, [['x']]],
  ])('%s', (_, text, delimiter, expected) => {
    expect(delimiter === undefined ? parseCsv(text) : parseCsv(text, delimiter)).toEqual(expected);
  });
});

describe('csvCell and toCsv', () => {
  it.each([
    ['=SUM(A1)', "'=SUM(A1)"],
    ['-12', "'-12"],
    ['+1', "'+1"],
    ['@here', "'@here"],
    ['\tindented', "'\tindented"],
    ['\rreturn', `"'\rreturn"`],
    ['a,b', '"a,b"'],
    ['=A1,B1', `"'=A1,B1"`],
    ['say "hi"', '"say ""hi"""'],
    ['two\nlines', '"two\nlines"'],
    ['semi;colon', 'semi;colon'],
    ['', ''],
  ])('csvCell(%j) is %j', (text, written) => {
    expect(csvCell(text)).toBe(written);
  });

  it('writes the byte-order mark, commas and CRLF after every line, the last included', () => {
    expect(toCsv([['a', 1, null], [undefined, true, '-x']])).toBe(`${BOM}a,1,\r\n,true,'-x\r\n`);
  });
});

describe('tableFromRecords', () => {
  it('names columns from the first row: trimmed, blanks numbered, repeats made distinct', () => {
    const table = tableFromRecords([[' name ', '', 'name', 'name', ''], ['Ada']]);
    expect(table.columns).toEqual(['name', 'column 2', 'name (2)', 'name (3)', 'column 5']);
  });

  it('fills short rows with empty text and drops cells beyond the last column', () => {
    const { rows } = tableFromRecords([['a', 'b'], ['1'], ['1', '2', '3']]);
    expect(rows.map((r) => ({ ...r }))).toEqual([{ a: '1', b: '' }, { a: '1', b: '2' }]);
  });

  it('no rows: no columns', () => {
    expect(tableFromRecords([])).toEqual({ columns: [], rows: [] });
  });

  it('a column named __proto__ keeps its values, and constructor is not read from the prototype', () => {
    const { columns, rows } = tableFromRecords(parseCsv('__proto__,topic\nx,y'));
    expect(columns).toEqual(['__proto__', 'topic']);
    expect(rowValue(rows[0], '__proto__')).toBe('x');
    expect(rowValue(rows[0], 'constructor')).toBe('');
    expect(JSON.parse(JSON.stringify(rows))).toEqual([JSON.parse('{"__proto__":"x","topic":"y"}')]);
    expect(Object.keys(JSON.parse(JSON.stringify(rows))[0])).toEqual(['__proto__', 'topic']);
  });
});
