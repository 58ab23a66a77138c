import { cleanup, fireEvent, screen } from '@testing-library/react';
import { MemoryRouter, Route, Routes, useLocation } from 'react-router';
import { afterEach, describe, expect, it } from 'vitest';
import { renderUi } from '@web/renderer/test-i18n';
import { ImmersiveBackButton, useWayBack } from './way-back';

function Where() {
  return <output data-testid="where">{useLocation().pathname}</output>;
}

function FullWindowPage({ keepEscape = false }: { keepEscape?: boolean }) {
  useWayBack(true);
  return (
    <>
      <ImmersiveBackButton />
      <input aria-label="搜索电台" onKeyDown={(event) => keepEscape && event.preventDefault()} />
    </>
  );
}

// The memory router keeps no entry index in the window's history, so a full-window page opened
// first has nothing to go back to and leaves for a page of the frame.
function renderRadio(keepEscape = false) {
  return renderUi(
    <MemoryRouter initialEntries={['/radio']}>
      <Routes>
        <Route path="*" element={<FullWindowPage keepEscape={keepEscape} />} />
      </Routes>
      <Where />
    </MemoryRouter>,
  );
}

const where = () => screen.getByTestId('where').textContent;

afterEach(cleanup);

describe('the way back from a full-window page', () => {
  it.each([
    ['Escape', { key: 'Escape' }],
    ['Alt+Left', { key: 'ArrowLeft', altKey: true }],
  ])('%s leaves the page', (_name, key) => {
    renderRadio();
    fireEvent.keyDown(document.body, key);
    expect(where()).toBe('/recommend-sheets');
  });

  it('the visible back button leaves the page', () => {
    renderRadio();
    fireEvent.click(screen.getByRole('button', { name: /\(Esc\)$/ }));
    expect(where()).toBe('/recommend-sheets');
  });

  it('keeps Escape typed into a field, and Escape that the page handled itself', () => {
    renderRadio(true);
    fireEvent.keyDown(screen.getByLabelText('搜索电台'), { key: 'Escape' });
    expect(where()).toBe('/radio');
    cleanup();
    renderRadio(true);
    fireEvent.keyDown(document.body, { key: 'Escape', ctrlKey: true });
    fireEvent.keyDown(document.body, { key: 'ArrowLeft' });
    expect(where()).toBe('/radio');
  });
});
