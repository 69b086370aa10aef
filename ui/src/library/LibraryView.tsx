import { PromptEditor } from './EditorPane';
import { FolderTreeView } from './FolderTreeView';
import { PromptList } from './PromptList';
import './LibraryView.css';

/** The library page: folders and prompts on the left, the editor on the right. */
export function LibraryView() {
  return (
    <section className="view library-view" data-view="library">
      <div className="library-left">
        <FolderTreeView />
        <PromptList />
      </div>
      <div className="library-right">
        <PromptEditor />
      </div>
    </section>
  );
}
