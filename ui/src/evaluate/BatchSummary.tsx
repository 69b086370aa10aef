import { memo, useMemo } from 'react';
import { formatCost } from '../models/prices';
import { ALL_MODELS_KEY, compareVariants, formatChange, formatRating, modelSummary, variantLetter } from './batchGrid';
import type { Batch, BatchCell } from './evalRecords';

const NONE = '\u2013';
const seconds = (ms: number | null) => (ms === null ? NONE : `${(ms / 1000).toFixed(1)}s`);

function changeClass(delta: number | null): string | undefined {
  if (delta === null) return undefined;
  if (delta > 0.05) return 'up';
  if (delta < -0.05) return 'down';
  return undefined;
}

/** The A/B comparison (with two versions) and the per-model table of a batch. */
export const BatchSummary = memo(function BatchSummary({ batch, cells }: { batch: Batch; cells: readonly BatchCell[] }) {
  const summary = useMemo(() => modelSummary(batch, cells), [batch, cells]);
  const comparison = useMemo(() => compareVariants(batch, cells), [batch, cells]);
  const twoVersions = batch.variants.length > 1;
  const [a, b] = [variantLetter(0), variantLetter(1)];
  return (
    <div className="batch-summary">
      {twoVersions && (
        <table className="batch-table batch-compare">
          <caption>{`Version ${a} → ${b} (average rating)`}</caption>
          <thead>
            <tr>
              <th scope="col">Model</th>
              <th scope="col">{a}</th>
              <th scope="col">{b}</th>
              <th scope="col">Change</th>
              <th scope="col" title="Rows rated on both sides">{`${b} better / worse / same`}</th>
            </tr>
          </thead>
          <tbody>
            {comparison.map((entry) => (
              <tr key={entry.key} className={entry.key === ALL_MODELS_KEY ? 'total' : undefined}>
                <th scope="row">{entry.name}</th>
                <td>{formatRating(entry.avgA)}</td>
                <td>{formatRating(entry.avgB)}</td>
                <td className={changeClass(entry.delta)}>{entry.delta === null ? 'rate both' : formatChange(entry.delta)}</td>
                <td>{`${entry.better} / ${entry.worse} / ${entry.same}`}</td>
              </tr>
            ))}
          </tbody>
        </table>
      )}
      <table className="batch-table batch-models">
        <thead>
          <tr>
            <th scope="col">Model</th>
            {twoVersions && <th scope="col">Version</th>}
            <th scope="col">Done</th>
            <th scope="col">Errors</th>
            <th scope="col">Rated</th>
            <th scope="col">Avg</th>
            <th scope="col">👍 / 👎</th>
            <th scope="col">Avg time</th>
            <th scope="col">Cost</th>
          </tr>
        </thead>
        <tbody>
          {summary.map((entry) => (
            <tr key={`${entry.variant}|${entry.key}`}>
              <th scope="row">{entry.name}</th>
              {twoVersions && <td>{variantLetter(entry.variant)}</td>}
              <td>{`${entry.done}/${entry.total}`}</td>
              <td className={entry.errors > 0 ? 'down' : undefined}>{entry.errors}</td>
              <td>{entry.rated}</td>
              <td>{formatRating(entry.avg)}</td>
              <td>{`${entry.up} / ${entry.down}`}</td>
              <td>{seconds(entry.avgLatency)}</td>
              <td>{entry.cost === null ? NONE : formatCost(entry.cost)}</td>
            </tr>
          ))}
        </tbody>
      </table>
    </div>
  );
});
