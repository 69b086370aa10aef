import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { App } from './app/App';
import { installDevtoolsGlobal } from './app/devtoolsGlobal';
import './styles/base.css';

const root = document.getElementById('root');
if (!root) throw new Error('The page has no element with id "root" to render into.');

installDevtoolsGlobal();

createRoot(root).render(
  <StrictMode>
    <App />
  </StrictMode>,
);
