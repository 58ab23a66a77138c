import { act, cleanup, render } from '@testing-library/react';
import { afterEach, expect, it } from 'vitest';
import { useGradualList } from './gradual-list';

afterEach(cleanup);

const nextFrame = () => act(() => new Promise<void>((resolve) => requestAnimationFrame(() => resolve())));
const ids = (from: number, count: number) => Array.from({ length: count }, (_, i) => `s${from + i}`);

function List({ list }: { list: string[] }) {
  const shown = useGradualList(list, (id) => id, 100);
  return <p data-testid="list">{shown.join(',')}</p>;
}
const drawn = (container: HTMLElement) => container.textContent?.split(',').filter(Boolean) ?? [];

it('draws new entries a hundred a frame, keeps every drawn one, and a known list at once', async () => {
  const { container, rerender } = render(<List list={ids(0, 250)} />);
  expect(drawn(container)).toEqual(ids(0, 100));
  for (let frame = 0; frame < 5 && drawn(container).length < 250; frame += 1) {
    await nextFrame();
    const now = drawn(container);
    expect(now).toEqual(ids(0, now.length));
  }
  expect(drawn(container)).toEqual(ids(0, 250));

  // The same sheets in another order, one gone: drawn at once, in the new order.
  const reordered = ids(1, 249).reverse();
  rerender(<List list={reordered} />);
  expect(drawn(container)).toEqual(reordered);

  // 150 new sheets among them: the drawn ones stay, a hundred new ones join them.
  rerender(<List list={[...ids(1000, 150), ...reordered]} />);
  expect(drawn(container)).toEqual([...ids(1000, 100), ...reordered]);
  await nextFrame();
  expect(drawn(container)).toEqual([...ids(1000, 150), ...reordered]);
});
