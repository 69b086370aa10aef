import { useEffect, useRef, useState } from 'react';
import { useNav } from '../app/nav';
import { ROUTES } from '../app/routes';
import { selectAllVersions } from '../db';
import { invoke } from '../ipc';
import { useLibraryStore } from '../library/libraryStore';
import { SettingsSection } from '../settings/SettingsSection';
import '../settings/SettingsView.css';
import { errorText, notify } from '../toast';
import type { ImportPlan, ImportSource } from './exchangeTypes';
import { buildLibraryExport, exportFileName, libraryToMarkdown } from './exportFormats';
import {
  fileLineText,
  importedToast,
  importStoppedToast,
  importSummary,
  planIsEmpty,
  planRows,
  savedToast,
} from './importTexts';
import { readPickedFiles, type FileLine, type PickedFile } from './importPreview';
import { planImport } from './planImport';
import './ImportExportView.css';

interface Preview {
  files: FileLine[];
  sources: ImportSource[];
  plan: ImportPlan;
}

/** Imports of more rows than this show how far they have come. */
export const PROGRESS_FROM_ROWS = 300;
const PROGRESS_EVERY_MS = 100;

// Planned against the library as the store holds it right now.
function planNow(sources: readonly ImportSource[]): ImportPlan {
  const { prompts, folders } = useLibraryStore.getState();
  return planImport({ prompts, folders }, sources);
}

// Rows written of rows planned, redrawn at most every PROGRESS_EVERY_MS, not after every row.
function useImportProgress() {
  const [shown, setShown] = useState<{ written: number; total: number } | null>(null);
  const latest = useRef<{ written: number; total: number } | null>(null);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const stop = () => {
    if (timer.current !== null) clearTimeout(timer.current);
    timer.current = null;
  };
  useEffect(() => stop, []);
  return {
    shown,
    start(total: number) {
      latest.current = { written: 0, total };
      setShown(total > PROGRESS_FROM_ROWS ? latest.current : null);
    },
    report(written: number, total: number) {
      latest.current = { written, total };
      if (total <= PROGRESS_FROM_ROWS || timer.current !== null) return;
      timer.current = setTimeout(() => {
        timer.current = null;
        setShown(latest.current);
      }, PROGRESS_EVERY_MS);
    },
    end() {
      stop();
      setShown(null);
    },
  };
}

async function exportLibrary(kind: 'json' | 'markdown'): Promise<void> {
  const { prompts, folders } = useLibraryStore.getState();
  if (prompts.length === 0) {
    notify.info('The library is empty.');
    return;
  }
  try {
    const contents =
      kind === 'json'
        ? JSON.stringify(buildLibraryExport(prompts, folders, await selectAllVersions()), null, 2)
        : libraryToMarkdown(prompts, folders);
    const path = await invoke<string | null>('export_save', {
      defaultName: exportFileName(prompts.length, kind === 'json' ? 'json' : 'md'),
      kind,
      contents,
    });
    if (path !== null) notify.success(savedToast(prompts.length, path));
  } catch (error) {
    notify.error(`Could not export: ${errorText(error)}`);
  }
}

function FileLineItem({ line }: { line: FileLine }) {
  const failed = 'error' in line;
  return (
    <li className={failed ? 'error' : undefined}>
      <span className="import-file-name">{line.name}</span>
      <span className="import-file-detail">
        {failed ? line.error : fileLineText(line.source, line.prompts)}
      </span>
    </li>
  );
}

export function ImportExportView() {
  const [preview, setPreview] = useState<Preview | null>(null);
  const [busy, setBusy] = useState(false);
  const progress = useImportProgress();
  const { go } = useNav();
  const chooseButton = useRef<HTMLButtonElement>(null);
  const importButton = useRef<HTMLButtonElement>(null);
  const cancelButton = useRef<HTMLButtonElement>(null);
  const focusAfterPick = useRef(false);

  // A new preview takes the keyboard to its next step.
  useEffect(() => {
    if (!preview || !focusAfterPick.current) return;
    focusAfterPick.current = false;
    (planIsEmpty(preview.plan) ? cancelButton : importButton).current?.focus();
  }, [preview]);

  async function chooseFiles() {
    let files: PickedFile[];
    try {
      files = await invoke<PickedFile[]>('import_pick_files');
    } catch (error) {
      notify.error(errorText(error));
      return;
    }
    if (files.length === 0) return;
    const { lines, sources } = readPickedFiles(files);
    focusAfterPick.current = true;
    setPreview({ files: lines, sources, plan: planNow(sources) });
  }

  function closePreview() {
    setPreview(null);
    chooseButton.current?.focus();
  }

  async function runImport() {
    if (!preview) return;
    // Rows may have arrived since the files were picked (a sync pass, an earlier failed import).
    const plan = planNow(preview.sources);
    setBusy(true);
    progress.start(planRows(plan));
    try {
      await useLibraryStore.getState().applyImport(plan, progress.report);
      notify.success(importedToast(plan));
      setPreview(null);
      useLibraryStore.getState().setView({ kind: 'all' });
      await go(ROUTES.library);
    } catch (error) {
      notify.error(importStoppedToast(errorText(error)));
      try {
        await useLibraryStore.getState().load();
      } catch {
        // The toast above already says what happened; the preview stays for another try.
      }
      setPreview({ ...preview, plan: planNow(preview.sources) });
    } finally {
      progress.end();
      setBusy(false);
    }
  }

  return (
    <section className="view import-view" data-view="import">
      <div className="settings-page import-page">
        <h1>Import and export</h1>
        <SettingsSection title="Import">
          <p className="settings-hint">
            Pick one or more files: an <strong>Vespra export</strong> (.json), a <strong>Stashel export</strong>{' '}
            (.json, from Stashel's Import → Export; snippets arrive as prompts in a “From Stashel” folder), or{' '}
            <strong>Markdown / text</strong> files (a <code># Heading</code> becomes the title, a quote under
            it the description). Vespra and Stashel exports carry ids, so prompts already in the library are
            skipped and importing the same export twice adds nothing.
          </p>
          <button type="button" ref={chooseButton} disabled={busy} onClick={() => void chooseFiles()}>
            Choose files…
          </button>
          {preview && (
            <div className="import-preview" aria-live="polite">
              <ul className="import-files">
                {preview.files.map((line, i) => (
                  <FileLineItem key={i} line={line} />
                ))}
              </ul>
              <p className="import-summary">{importSummary(preview.plan)}</p>
              {progress.shown && (
                <div className="import-progress">
                  <progress max={progress.shown.total} value={progress.shown.written} />
                  <span>
                    {progress.shown.written.toLocaleString()} of {progress.shown.total.toLocaleString()} rows
                    written
                  </span>
                </div>
              )}
              <div className="import-actions">
                <button type="button" ref={cancelButton} disabled={busy} onClick={closePreview}>
                  Cancel
                </button>
                <button
                  type="button"
                  ref={importButton}
                  className="button-primary"
                  disabled={busy || planIsEmpty(preview.plan)}
                  onClick={() => void runImport()}
                >
                  {busy ? 'Importing…' : 'Import'}
                </button>
              </div>
            </div>
          )}
        </SettingsSection>
        <SettingsSection title="Export the whole library">
          <p className="settings-hint">
            JSON keeps everything (folders, tags, stars, use counts and earlier versions) and imports back
            exactly. Markdown is one readable file; folders, tags and stars ride along in hidden comments, so it
            imports back too. A single prompt exports from its ↓ Export button.
          </p>
          <div className="import-actions">
            <button type="button" onClick={() => void exportLibrary('json')}>
              Export JSON…
            </button>
            <button type="button" onClick={() => void exportLibrary('markdown')}>
              Export Markdown…
            </button>
          </div>
        </SettingsSection>
      </div>
    </section>
  );
}
