import { describe, expect, it } from 'vitest';
import { moveLegacyCurrentMusic, runStages, type BootStage } from './bootstrap';

function deferred() {
  let resolve!: () => void;
  const promise = new Promise<void>((done) => (resolve = done));
  return { promise, resolve };
}

describe('start-up stages', () => {
  it('runs the steps of a stage together and the stages in turn', async () => {
    const log: string[] = [];
    const gate = deferred();
    const stages: BootStage[] = [
      {
        name: 'together',
        steps: [
          { name: 'a', run: async () => (log.push('a start'), await gate.promise, log.push('a end')) },
          { name: 'b', run: () => (log.push('b start'), gate.resolve()) },
        ],
      },
      { name: 'after', steps: [{ name: 'c', run: () => log.push('c') }] },
    ];
    await runStages(stages);
    expect(log).toEqual(['a start', 'b start', 'a end', 'c']);
  });

  it('fails with the first failure and starts no later stage', async () => {
    const ran: string[] = [];
    const stages: BootStage[] = [
      {
        name: 'clients',
        steps: [
          { name: 'ok', run: async () => ran.push('ok') },
          { name: 'bad', run: () => Promise.reject(new Error('theme failed')) },
        ],
      },
      { name: 'later', steps: [{ name: 'later', run: () => ran.push('later') }] },
    ];
    await expect(runStages(stages)).rejects.toThrow('theme failed');
    expect(ran).toEqual(['ok']);
  });

  it('turns a step that throws at once into the stage failure', async () => {
    const stages: BootStage[] = [
      {
        name: 'config',
        steps: [
          {
            name: 'config',
            run: () => {
              throw new Error('no host');
            },
          },
        ],
      },
    ];
    await expect(runStages(stages)).rejects.toThrow('no host');
  });
});

describe('legacy current track', () => {
  const track = { platform: 'local', id: '1', title: '旧歌' };
  const cases: Array<{
    name: string;
    legacy: string | null;
    current: string | null;
    expected: string | null;
  }> = [
    {
      name: 'moves a readable copy',
      legacy: JSON.stringify(track),
      current: null,
      expected: JSON.stringify(track),
    },
    {
      name: 'keeps the player track',
      legacy: JSON.stringify(track),
      current: '{"id":"2"}',
      expected: '{"id":"2"}',
    },
    { name: 'drops an unreadable copy', legacy: '{oops', current: null, expected: null },
    {
      name: 'replaces an unreadable player track',
      legacy: '{"id":"3"}',
      current: '{bad',
      expected: '{"id":"3"}',
    },
    {
      name: 'leaves everything alone without a copy',
      legacy: null,
      current: '{"id":"2"}',
      expected: '{"id":"2"}',
    },
  ];
  it.each(cases)('$name', ({ legacy, current, expected }) => {
    localStorage.clear();
    if (legacy !== null) localStorage.setItem('currentMusic', legacy);
    if (current !== null) localStorage.setItem('player.currentMusic', current);
    moveLegacyCurrentMusic();
    expect(localStorage.getItem('currentMusic')).toBeNull();
    expect(localStorage.getItem('player.currentMusic')).toBe(expected);
  });
});
