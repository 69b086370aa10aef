import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { App } from './app/App';
import { afterPaint } from './util/afterPaint';
import './styles/base.css';

const root = document.getElementById('root');
if (!root) throw new Error('The page has no element with id "root" to render into.');

createRoot(root).render(
  <StrictMode>
    <App />
  </StrictMode>,
);

// The inspector's and the tests' handle on the page's modules is no part of the first frame.
afterPaint(() => void import('./app/devtoolsGlobal').then((m) => m.installDevtoolsGlobal()));
