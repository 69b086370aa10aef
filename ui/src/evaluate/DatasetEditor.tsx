import { useId, useState } from 'react';
import type { DatasetDraft } from './datasetTable';
import { applyTable, importCsvFile } from './datasetTable';
import { rowOf, rowValue, withValue } from './rows';

/** The needed variables first, in their order, then the dataset's other columns. */
export function orderColumns(columns: readonly string[], needed: readonly string[]): string[] {
  const first = new Set(needed);
  return [...needed, ...columns.filter((c) => !first.has(c))];
}

const PASTE_PLACEHOLDER =
  'Paste CSV or cells copied from a spreadsheet. The first line names the columns:\ntopic,audience\nrivers,children\nvolcanoes,students';

export interface DatasetEditorProps {
  dataset: DatasetDraft;
  /** The variables the prompt uses. */
  needed: readonly string[];
  onChange: (next: DatasetDraft) => void;
}

/** The dataset's rows as a table of inputs, with rows added, removed, pasted or imported. */
export function DatasetEditor({ dataset, needed, onChange }: DatasetEditorProps) {
  const [pasting, setPasting] = useState(false);
  const [pasted, setPasted] = useState('');
  const pasteId = useId();
  const shown = orderColumns(dataset.columns, needed);
  const usedBy = new Set(needed);
  const count = dataset.rows.length;

  const addRow = () =>
    onChange({ ...dataset, columns: shown, rows: [...dataset.rows, rowOf(shown.map((c) => [c, '']))] });
  const edit = (index: number, column: string, value: string) =>
    onChange({
      ...dataset,
      columns: dataset.columns.includes(column) ? dataset.columns : [...dataset.columns, column],
      rows: dataset.rows.map((row, i) => (i === index ? withValue(row, column, value) : row)),
    });
  const removeRow = (index: number) => onChange({ ...dataset, rows: dataset.rows.filter((_, i) => i !== index) });
  const usePasted = async () => {
    if (await applyTable(dataset, pasted, undefined, onChange)) {
      setPasted('');
      setPasting(false);
    }
  };

  return (
    <div className="eval-dataset">
      <div className="eval-dataset-tools">
        <button type="button" onClick={addRow}>
          + Row
        </button>
        <button type="button" onClick={() => void importCsvFile(dataset, onChange)}>
          Import CSV…
        </button>
        <button type="button" aria-expanded={pasting} aria-controls={pasteId} onClick={() => setPasting(!pasting)}>
          Paste table
        </button>
        <span className="eval-count">{`${count} row${count === 1 ? '' : 's'}`}</span>
      </div>
      {pasting && (
        <div className="eval-paste" id={pasteId}>
          <textarea
            rows={5}
            aria-label="Pasted table"
            placeholder={PASTE_PLACEHOLDER}
            value={pasted}
            spellCheck={false}
            onChange={(e) => setPasted(e.target.value)}
          />
          <button type="button" disabled={pasted.trim() === ''} onClick={() => void usePasted()}>
            Use this table
          </button>
        </div>
      )}
      {shown.length === 0 && (
        <p className="eval-hint">
          {'This prompt has no {{variables}}: every row sends the same text (useful to compare models or check consistency).'}
        </p>
      )}
      {(count > 0 || shown.length > 0) && (
        <div className="eval-table-scroll">
          <table className="eval-table">
            <thead>
              <tr>
                <th scope="col" className="eval-table-num">
                  #
                </th>
                {shown.map((column) =>
                  usedBy.has(column) ? (
                    <th key={column} scope="col" className="needed" title="Used by the prompt">
                      {column}
                    </th>
                  ) : (
                    <th key={column} scope="col" className="extra" title="Not used by the prompt">
                      {column}
                    </th>
                  ),
                )}
                <th scope="col" aria-label="Remove" />
              </tr>
            </thead>
            <tbody>
              {dataset.rows.map((row, i) => (
                <tr key={i}>
                  <td className="eval-table-num">{i + 1}</td>
                  {shown.map((column) => {
                    // A text area, as a cell may hold line breaks (a one-line input would drop them).
                    const value = rowValue(row, column);
                    return (
                      <td key={column}>
                        <textarea
                          aria-label={`Row ${i + 1} ${column}`}
                          rows={Math.min(6, value.split('\n').length)}
                          spellCheck={false}
                          value={value}
                          onChange={(e) => edit(i, column, e.target.value)}
                        />
                      </td>
                    );
                  })}
                  <td>
                    <button type="button" className="eval-remove" title="Remove this row" aria-label="Remove this row" onClick={() => removeRow(i)}>
                      ×
                    </button>
                  </td>
                </tr>
              ))}
            </tbody>
          </table>
        </div>
      )}
    </div>
  );
}
