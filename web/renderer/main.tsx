import '@infra/index';
import { createRoot } from 'react-dom/client';
import { prepareWindow } from '@web/windows/prepare-window';
import { App } from './App';

const root = document.getElementById('root');
if (root) {
  void prepareWindow().then(() => createRoot(root).render(<App />));
}
