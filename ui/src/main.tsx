import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { flushSync } from 'react-dom';
import { App } from './app/App';
import { libraryOpened } from './app/libraryOpened';
import { readLibraryEarly } from './library/libraryStore';
import { afterPaintOrSoon } from './util/afterPaint';
import './styles/base.css';

const root = document.getElementById('root');
if (!root) throw new Error('The page has no element with id "root" to render into.');

const reactRoot = createRoot(root);
// Rendered while the script runs rather than in a later task: this is the first frame.
flushSync(() =>
  reactRoot.render(
    <StrictMode>
      <App />
    </StrictMode>,
  ),
);

// The library's rows are asked for as soon as the first frame is drawn, ahead of the start-up
// steps (model settings first); rows that came in before the frame would hold it up.
afterPaintOrSoon(readLibraryEarly, 250);

// The inspector's and the tests' handle on the page's modules is no part of the first frame, and
// its modules would hold up the library's first load.
void libraryOpened.then(() =>
  afterPaintOrSoon(() => void import('./app/devtoolsGlobal').then((m) => m.installDevtoolsGlobal()), 250),
);
