import { useEffect } from 'react';
import { markReady } from '@web/windows/ready';

export function App() {
  useEffect(markReady, []);
  return (
    <div className="l-app">
      <h1>UlvoPlayer</h1>
    </div>
  );
}
