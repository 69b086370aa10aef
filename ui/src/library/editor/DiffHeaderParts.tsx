import type { DiffStats } from '../../diff/lineDiff';

/** "+3 −1" of a diff header. */
export function DiffStatsText({ stats }: { stats: DiffStats }) {
  return (
    <span className="version-stats">
      <span className="diff-stat-add">+{stats.added}</span>
      <span className="diff-stat-del">{'\u2212'}{stats.removed}</span>
    </span>
  );
}

/** The " Show unchanged lines" switch of a diff header. */
export function FullDiffSwitch({ full, onFull }: { full: boolean; onFull: (full: boolean) => void }) {
  return (
    <label className="version-full">
      <input type="checkbox" checked={full} onChange={(e) => onFull(e.target.checked)} />
      {' Show unchanged lines'}
    </label>
  );
}
