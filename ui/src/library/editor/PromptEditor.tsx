import {
  memo,
  useCallback,
  useDeferredValue,
  useEffect,
  useLayoutEffect,
  useMemo,
  useRef,
  useState,
  type KeyboardEvent as ReactKeyboardEvent,
  type MutableRefObject,
} from 'react';
import type { FolderRow, PromptRow } from '../../db';
import { promptToMarkdown } from '../../exchange/exportFormats';
import { normalizeTag } from '../../exchange/normalizeTag';
import { countRunsForPrompt } from '../../history/runHistoryDb';
import { invoke } from '../../ipc';
import { evaluateLink, runnerLink, useNav } from '../../app/nav';
import { registerDirtyCheck } from '../../app/unsavedChanges';
import { isShortcut, isTypingTarget } from '../../palette/keys';
import { ShareButton } from '../../share/ShareButton';
import { askConfirm, errorText, notify } from '../../toast';
import { buildFolderTree, PATH_SEPARATOR, type FolderNode } from '../folderTree';
import { useLibraryStore } from '../libraryStore';
import {
  chipNames,
  deleteMessage,
  fieldsOf,
  isDirty,
  markdownFileName,
  sameFields,
  withFields,
  type EditorFields,
} from './editorFields';
import { improvePrompt, type ImproveResult } from './improve';
import { ImproveChangeView } from './ImproveChangeView';
import { VersionsPanel } from './VersionsPanel';
import './PromptEditor.css';

export const EMPTY_EDITOR_TEXT = 'Select a prompt or press Ctrl+N to create one. Ctrl+K finds anything.';
export const SAVED_FLASH_MS = 1500;
const PROMPT_PLACEHOLDER = 'Write your prompt here...\n\nUse {{variable}} for dynamic placeholders.';

type Tab = 'prompt' | 'versions';
type DirtyAnswer = () => string | null;

/**
 * The right column of the library: the selected prompt's editor. It edits a copy of the prompt and
 * writes it only on save, so the unsaved-changes guard can ask before anything is lost.
 */
export function PromptEditor() {
  const prompt = useLibraryStore((s) =>
    s.selectedId === null ? undefined : s.prompts.find((p) => p.id === s.selectedId),
  );
  const [tab, setTab] = useState<Tab>('prompt');
  // The body answers for its own copy; with no prompt shown nothing is unsaved.
  const dirtyAnswer = useRef<DirtyAnswer>(() => null);
  useEffect(() => registerDirtyCheck(() => dirtyAnswer.current()), []);

  if (!prompt) {
    return (
      <section className="editor editor-empty">
        <p>{EMPTY_EDITOR_TEXT}</p>
      </section>
    );
  }
  // Another prompt starts a fresh body: its copy, tag box and AI-improve panel; the tab stays.
  return <EditorBody key={prompt.id} prompt={prompt} tab={tab} onTab={setTab} dirtyAnswer={dirtyAnswer} />;
}

interface Copy {
  /** The stored row the copy was last brought in step with. */
  base: PromptRow;
  fields: EditorFields;
}

// Keeps the copy in step with the store during render, so a newer row never shows stale fields.
function useEditorCopy(prompt: PromptRow, folders: readonly FolderRow[]) {
  const [state, setState] = useState<Copy>(() => ({ base: prompt, fields: fieldsOf(prompt) }));
  let copy = state;
  if (copy.base !== prompt) {
    // A newer row of the same prompt (a save, a star, a use, a sync reload): taken only when the
    // copy holds nothing unsaved.
    const unsaved = !sameFields(copy.fields, fieldsOf(copy.base));
    copy = { base: prompt, fields: unsaved ? copy.fields : fieldsOf(prompt) };
  }
  const folderIds = useMemo(() => new Set(folders.map((f) => f.id)), [folders]);
  const folder = copy.fields.folder;
  if (folder !== null && folder !== prompt.folder_id && !folderIds.has(folder)) {
    // The folder chosen in the unsaved select was deleted elsewhere.
    copy = { ...copy, fields: { ...copy.fields, folder: prompt.folder_id } };
  }
  if (copy !== state) setState(copy);

  const setFields = useCallback(
    (patch: Partial<EditorFields>) => setState((c) => ({ ...c, fields: { ...c.fields, ...patch } })),
    [],
  );
  return [copy.fields, setFields] as const;
}

interface EditorBodyProps {
  prompt: PromptRow;
  tab: Tab;
  onTab: (tab: Tab) => void;
  dirtyAnswer: MutableRefObject<DirtyAnswer>;
}

function EditorBody({ prompt, tab, onTab, dirtyAnswer }: EditorBodyProps) {
  const folders = useLibraryStore((s) => s.folders);
  const [fields, setFields] = useEditorCopy(prompt, folders);
  const [savedFlash, setSavedFlash] = useState(false);
  const { go } = useNav();
  const dirty = isDirty(fields, prompt);

  // Handlers run after awaits and from the window's key listener: they read the latest copy.
  const latest = useRef({ prompt, fields });
  useLayoutEffect(() => {
    latest.current = { prompt, fields };
  });
  const leaving = useRef(false);
  useLayoutEffect(() => {
    dirtyAnswer.current = () => {
      const now = latest.current;
      return !leaving.current && isDirty(now.fields, now.prompt) ? now.fields.title : null;
    };
    return () => {
      dirtyAnswer.current = () => null;
    };
  }, [dirtyAnswer]);

  const flashTimer = useRef<ReturnType<typeof setTimeout>>();
  useEffect(() => () => clearTimeout(flashTimer.current), []);

  const saveFields = useCallback(async (changes: EditorFields, failure: string) => {
    try {
      await useLibraryStore.getState().save(latest.current.prompt.id, {
        title: changes.title,
        content: changes.content,
        folder_id: changes.folder,
        description: changes.description,
        tags: [...changes.tags],
      });
      return true;
    } catch (error) {
      notify.error(failure + errorText(error));
      return false;
    }
  }, []);

  const save = useCallback(
    async (flash: boolean) => {
      const saved = await saveFields(latest.current.fields, 'Could not save: ');
      if (saved && flash) {
        clearTimeout(flashTimer.current);
        setSavedFlash(true);
        flashTimer.current = setTimeout(() => setSavedFlash(false), SAVED_FLASH_MS);
      }
      return saved;
    },
    [saveFields],
  );

  // Run and Batch open their page with the saved text; a failed save keeps the editor here.
  const openWith = useCallback(
    async (link: (id: string) => string) => {
      const { prompt: p, fields: f } = latest.current;
      if (isDirty(f, p) && !(await save(false))) return;
      leaving.current = true;
      try {
        await go(link(p.id));
      } finally {
        leaving.current = false;
      }
    },
    [go, save],
  );

  // A link carries the saved text: unsaved edits are saved first, and a failed save stops the share.
  const beforeShare = useCallback(async () => {
    const { prompt: p, fields: f } = latest.current;
    return !isDirty(f, p) || (await save(false));
  }, [save]);

  const toggleStar = useCallback(async () => {
    try {
      await useLibraryStore.getState().toggleFavorite(latest.current.prompt.id);
    } catch (error) {
      notify.error(errorText(error));
    }
  }, []);

  const remove = useCallback(async () => {
    const { prompt: p, fields: f } = latest.current;
    let runs: number | null = null;
    try {
      runs = await countRunsForPrompt(p.id);
    } catch (error) {
      // Unknown: the question then says that runs may go too.
      console.error('Could not count the runs of the prompt:', error);
    }
    const yes = await askConfirm({
      title: `Delete "${f.title || 'Untitled'}"?`,
      message: deleteMessage(runs),
      confirmLabel: 'Delete',
      danger: true,
    });
    if (!yes) return;
    try {
      await useLibraryStore.getState().remove(p.id);
      notify.success('Prompt deleted');
    } catch (error) {
      notify.error(`Could not delete: ${errorText(error)}`);
    }
  }, []);

  const copyText = useCallback(async () => {
    const { prompt: p, fields: f } = latest.current;
    try {
      await navigator.clipboard.writeText(f.content);
    } catch (error) {
      notify.error(`Could not copy: ${errorText(error)}`);
      return;
    }
    // The text is on the clipboard whatever happens to the use count.
    try {
      await useLibraryStore.getState().markUsed(p.id);
    } catch (error) {
      console.error('Could not count the use of the prompt:', error);
    }
    notify.success('Copied');
  }, []);

  const exportMarkdown = useCallback(async () => {
    const { prompt: p, fields: f } = latest.current;
    const contents = promptToMarkdown(withFields(p, f), useLibraryStore.getState().folders);
    try {
      const path = await invoke<string | null>('export_save', {
        defaultName: markdownFileName(f.title),
        kind: 'markdown',
        contents,
      });
      if (path != null) notify.success(`Saved ${path}`);
    } catch (error) {
      notify.error(`Could not export: ${errorText(error)}`);
    }
  }, []);

  const actions = useRef({ save, openWith, toggleStar });
  actions.current = { save, openWith, toggleStar };
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (document.querySelector('.overlay')) return;
      const act = actions.current;
      if (isShortcut(e, 's')) {
        e.preventDefault();
        void act.save(true);
      } else if (isShortcut(e, 'Enter')) {
        e.preventDefault();
        void act.openWith(runnerLink);
      } else if (e.key === 'f' && !e.ctrlKey && !e.metaKey && !e.altKey && !isTypingTarget(e)) {
        e.preventDefault();
        void act.toggleStar();
      }
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, []);

  const applyImproved = useCallback(
    async (improved: string) => {
      const f = latest.current.fields;
      // Two saves, so both the stored text and the edited text end up in Versions.
      const saved =
        (await saveFields(f, 'Could not save the improved prompt: ')) &&
        (await saveFields({ ...f, content: improved }, 'Could not save the improved prompt: '));
      if (saved) setFields({ content: improved });
      return saved;
    },
    [saveFields, setFields],
  );

  return (
    <section className="editor" aria-label="Prompt editor">
      <header className="editor-header">
        <button
          type="button"
          className={prompt.is_favorite ? 'editor-star on' : 'editor-star'}
          title={prompt.is_favorite ? 'Unstar (F)' : 'Star (F)'}
          aria-label={prompt.is_favorite ? 'Unstar' : 'Star'}
          onClick={() => void toggleStar()}
        >
          {prompt.is_favorite ? '★' : '☆'}
        </button>
        <input
          className="editor-title-input"
          placeholder="Prompt title"
          value={fields.title}
          onChange={(e) => setFields({ title: e.target.value })}
        />
        <div className="editor-header-actions">
          <button
            type="button"
            className="editor-action-btn"
            title="Run in the Runner (Ctrl+Enter)"
            onClick={() => void openWith(runnerLink)}
          >
            ▶ Run
          </button>
          <button
            type="button"
            className="editor-action-btn"
            title="Run over a dataset on the Evaluate page"
            onClick={() => void openWith(evaluateLink)}
          >
            ▦ Batch
          </button>
          <button
            type="button"
            className="editor-action-btn"
            title="Export as Markdown"
            onClick={() => void exportMarkdown()}
          >
            ↓ Export
          </button>
          <ShareButton promptId={prompt.id} beforeShare={beforeShare} />
          <button type="button" className="editor-action-btn danger" onClick={() => void remove()}>
            Delete
          </button>
        </div>
      </header>

      <MetaRow
        folders={folders}
        folder={fields.folder}
        description={fields.description}
        setFields={setFields}
      />
      <TagsRow tags={fields.tags} setFields={setFields} />

      <div className="editor-tabs" role="tablist">
        {(['prompt', 'versions'] as const).map((t) => (
          <button
            key={t}
            type="button"
            role="tab"
            aria-selected={tab === t}
            className={tab === t ? 'active' : undefined}
            onClick={() => onTab(t)}
          >
            {t === 'prompt' ? 'Prompt' : 'Versions'}
          </button>
        ))}
      </div>

      {/* Hidden, not unmounted, on the Versions tab: the AI-improve result and the text area's
          undo history and scroll stay. */}
      <div className="editor-tab-panel editor-prompt-tab" role="tabpanel" hidden={tab !== 'prompt'}>
        <div className="editor-prompt-scroll">
          <PromptTextArea value={fields.content} setFields={setFields} />
          <VariableChips content={fields.content} />
          <ImprovePanel content={fields.content} onApply={applyImproved} />
        </div>
        <div className="editor-save-bar">
          <span className="editor-count">{fields.content.length} chars</span>
          {prompt.use_count > 0 && <span className="editor-count">used {prompt.use_count}×</span>}
          <span className="editor-save-bar-gap" />
          <button
            type="button"
            className={dirty && !savedFlash ? 'editor-save-btn dirty' : 'editor-save-btn'}
            title="Save (Ctrl+S)"
            onClick={() => void save(true)}
          >
            {savedFlash ? '✓ Saved' : dirty ? 'Save •' : 'Save'}
          </button>
          <button type="button" className="editor-copy-btn" onClick={() => void copyText()}>
            Copy
          </button>
        </div>
      </div>
      {tab === 'versions' && (
        <div className="editor-tab-panel editor-versions-tab" role="tabpanel">
          <VersionsPanel
            promptId={prompt.id}
            currentContent={fields.content}
            onRestore={(content) => {
              setFields({ content });
              onTab('prompt');
            }}
          />
        </div>
      )}
    </section>
  );
}

type SetFields = (patch: Partial<EditorFields>) => void;

// Every folder in tree order, each labelled with its whole path.
function folderOptions(folders: readonly FolderRow[]): Array<{ id: string; path: string }> {
  const out: Array<{ id: string; path: string }> = [];
  const walk = (nodes: readonly FolderNode[], parentPath: string) => {
    for (const node of nodes) {
      const path = parentPath === '' ? node.folder.name : parentPath + PATH_SEPARATOR + node.folder.name;
      out.push({ id: node.folder.id, path });
      walk(node.children, path);
    }
  };
  walk(buildFolderTree(folders), '');
  return out;
}

const MetaRow = memo(function MetaRow({
  folders,
  folder,
  description,
  setFields,
}: {
  folders: readonly FolderRow[];
  folder: string | null;
  description: string;
  setFields: SetFields;
}) {
  const options = useMemo(() => folderOptions(folders), [folders]);
  return (
    <div className="editor-meta-row">
      <label className="editor-field">
        <span className="editor-label">Folder</span>
        <select value={folder ?? ''} onChange={(e) => setFields({ folder: e.target.value || null })}>
          <option value="">(no folder)</option>
          {options.map((o) => (
            <option key={o.id} value={o.id}>
              {o.path}
            </option>
          ))}
        </select>
      </label>
      <label className="editor-field editor-field-grow">
        <span className="editor-label">Description</span>
        <input
          placeholder="Short description"
          value={description}
          onChange={(e) => setFields({ description: e.target.value })}
        />
      </label>
    </div>
  );
});

const TagsRow = memo(function TagsRow({
  tags,
  setFields,
}: {
  tags: readonly string[];
  setFields: SetFields;
}) {
  const [input, setInput] = useState('');
  // Reads the input from the event, so a blur right after typing adds what was typed.
  const add = (text: string) => {
    const tag = normalizeTag(text);
    if (tag !== '' && !tags.includes(tag)) setFields({ tags: [...tags, tag] });
    setInput('');
  };
  const onKeyDown = (e: ReactKeyboardEvent<HTMLInputElement>) => {
    if (e.key !== 'Enter' && e.key !== ',') return;
    e.preventDefault();
    add(e.currentTarget.value);
  };
  return (
    <div className="editor-tags-row">
      <span className="editor-label">Tags</span>
      {tags.map((tag) => (
        <span key={tag} className="tag-chip">
          #{tag}
          <button
            type="button"
            className="tag-chip-remove"
            aria-label={`Remove tag ${tag}`}
            onClick={() => setFields({ tags: tags.filter((t) => t !== tag) })}
          >
            ×
          </button>
        </span>
      ))}
      <input
        className="tag-input"
        placeholder="Add tag..."
        value={input}
        onChange={(e) => setInput(e.target.value)}
        onKeyDown={onKeyDown}
        onBlur={(e) => add(e.currentTarget.value)}
      />
    </div>
  );
});

// The text is written into the element only when it changes from outside (a restore, an applied
// improvement, a newer row): a controlled text area would also rewrite its default value, the
// whole text as a child node, on every key press.
function PromptTextArea({ value, setFields }: { value: string; setFields: SetFields }) {
  const area = useRef<HTMLTextAreaElement>(null);
  useLayoutEffect(() => {
    const node = area.current;
    if (node && node.value !== value) node.value = value;
  }, [value]);
  return (
    <textarea
      ref={area}
      className="prompt-textarea"
      spellCheck={false}
      placeholder={PROMPT_PLACEHOLDER}
      aria-label="Prompt text"
      onChange={(e) => setFields({ content: e.target.value })}
    />
  );
}

const VariableChips = memo(function VariableChips({ content }: { content: string }) {
  // Scanning a long text on every key press would slow typing; the chips may follow a frame later.
  const text = useDeferredValue(content);
  const names = useMemo(() => chipNames(text), [text]);
  if (names.length === 0) return null;
  return (
    <div className="var-chips" aria-label="Variables">
      {names.map((name) => (
        <span key={name} className="var-chip">
          {`{{${name}}}`}
        </span>
      ))}
    </div>
  );
});

function ImprovePanel({
  content,
  onApply,
}: {
  content: string;
  onApply: (improved: string) => Promise<boolean>;
}) {
  const [open, setOpen] = useState(false);
  const [goal, setGoal] = useState('');
  const [improving, setImproving] = useState(false);
  const [result, setResult] = useState<ImproveResult | null>(null);
  const [full, setFull] = useState(false);
  const [applying, setApplying] = useState(false);

  const improve = async () => {
    if (content.trim() === '') return;
    setImproving(true);
    try {
      setResult(await improvePrompt(content, goal));
    } catch (error) {
      notify.error(`AI Improve failed: ${errorText(error)}`);
    } finally {
      setImproving(false);
    }
  };

  const apply = async () => {
    if (!result) return;
    setApplying(true);
    const saved = await onApply(result.improved_prompt);
    setApplying(false);
    if (!saved) return;
    setResult(null);
    setOpen(false);
    notify.success('Improved prompt saved. The previous text is in Versions.');
  };

  return (
    <div className="improve-section">
      <button
        type="button"
        className="improve-toggle"
        aria-expanded={open}
        onClick={() => setOpen((o) => !o)}
      >
        {`✨ AI Improve ${open ? '▲' : '▼'}`}
      </button>
      {open && (
        <div className="improve-panel">
          <div className="improve-goal-row">
            <input
              className="improve-goal-input"
              placeholder="Improvement goal (e.g. 'Make it more concise')"
              aria-label="Improvement goal"
              value={goal}
              onChange={(e) => setGoal(e.target.value)}
            />
            <button
              type="button"
              className="improve-btn button-primary"
              disabled={improving}
              onClick={() => void improve()}
            >
              {improving ? 'Improving...' : 'Improve'}
            </button>
          </div>
          {result && (
            <div className="improve-result">
              {result.why !== '' && <p className="improve-why">{result.why}</p>}
              {result.changes.length > 0 && (
                <ul className="improve-changes">
                  {result.changes.map((change, i) => (
                    <li key={i}>{change}</li>
                  ))}
                </ul>
              )}
              <ImproveChangeView
                current={content}
                improved={result.improved_prompt}
                full={full}
                onFull={setFull}
              />
              <div className="improve-actions">
                <button
                  type="button"
                  className="button-primary"
                  disabled={applying}
                  onClick={() => void apply()}
                >
                  ✓ Apply and save
                </button>
                <button type="button" onClick={() => setResult(null)}>
                  Discard
                </button>
              </div>
            </div>
          )}
        </div>
      )}
    </div>
  );
}
