import './EditorPane.css';

/** The library's right column. Until the editor exists it shows how to get started. */
export function PromptEditor() {
  return (
    <div className="editor-empty">
      <p>Select a prompt or press Ctrl+N to create one. Ctrl+K finds anything.</p>
    </div>
  );
}
