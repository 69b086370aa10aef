import { useId, useState } from 'react';
import type { Params } from '../models/records';

const isSet = (v: unknown) => v !== null && v !== undefined;

/** "system · temp 0.7 · top-p 0.9 · max 512", or "provider defaults". */
export function paramsSummary(params: Params): string {
  const parts: string[] = [];
  if (params.system) parts.push('system');
  if (isSet(params.temperature)) parts.push(`temp ${params.temperature}`);
  if (isSet(params.top_p)) parts.push(`top-p ${params.top_p}`);
  if (isSet(params.max_tokens)) parts.push(`max ${params.max_tokens}`);
  return parts.length ? parts.join(' · ') : 'provider defaults';
}

const anySet = (p: Params) => !!p.system || isSet(p.temperature) || isSet(p.top_p) || (isSet(p.max_tokens) && p.max_tokens !== 0);

type NumberKey = 'temperature' | 'top_p' | 'max_tokens';

const NUMBER_FIELDS: ReadonlyArray<{ key: NumberKey; label: string; min: number; max?: number; step: number }> = [
  { key: 'temperature', label: 'Temperature', min: 0, max: 2, step: 0.1 },
  { key: 'top_p', label: 'Top-p', min: 0, max: 1, step: 0.05 },
  { key: 'max_tokens', label: 'Max tokens', min: 1, step: 256 },
];

const shown = (v: number | null | undefined) => (v === null || v === undefined || Number.isNaN(v) ? '' : String(v));

function NumberField({
  field,
  value,
  onChange,
}: {
  field: (typeof NUMBER_FIELDS)[number];
  value: number | null | undefined;
  onChange: (value: number | undefined) => void;
}) {
  const id = useId();
  // The typed text stays as typed ("0." on the way to "0.5"); the parameter gets its number.
  const [text, setText] = useState(() => shown(value));
  return (
    <div className="runner-param">
      <label htmlFor={id}>{field.label}</label>
      <input
        id={id}
        type="number"
        min={field.min}
        max={field.max}
        step={field.step}
        placeholder="default"
        value={text}
        onChange={(e) => {
          setText(e.target.value);
          onChange(e.target.value.trim() === '' ? undefined : Number(e.target.value));
        }}
      />
    </div>
  );
}

export function ParamsEditor({ params, onChange }: { params: Params; onChange: (params: Params) => void }) {
  const [open, setOpen] = useState(() => anySet(params));
  const systemId = useId();
  const panelId = useId();
  const change = (patch: Params) => {
    const next: Params = { ...params, ...patch };
    for (const key of Object.keys(patch) as (keyof Params)[]) if (patch[key] === undefined) delete next[key];
    onChange(next);
  };
  return (
    <section className="runner-params">
      <button
        type="button"
        className="runner-params-toggle"
        aria-expanded={open}
        aria-controls={panelId}
        onClick={() => setOpen(!open)}
      >
        <span>Parameters</span>
        <span className="runner-params-summary">{paramsSummary(params)}</span>
        <span aria-hidden="true">{open ? '▾' : '▸'}</span>
      </button>
      {open && (
        <div className="runner-params-panel" id={panelId}>
          <label htmlFor={systemId}>System prompt</label>
          <textarea
            id={systemId}
            rows={3}
            placeholder="Optional instructions sent as the system prompt"
            value={params.system ?? ''}
            onChange={(e) => change({ system: e.target.value })}
          />
          <div className="runner-param-row">
            {NUMBER_FIELDS.map((field) => (
              <NumberField key={field.key} field={field} value={params[field.key]} onChange={(v) => change({ [field.key]: v })} />
            ))}
          </div>
          <p className="runner-hint">
            Blank = the provider's default. Some current models reject a custom temperature or top-p; their pane will say so.
          </p>
        </div>
      )}
    </section>
  );
}
