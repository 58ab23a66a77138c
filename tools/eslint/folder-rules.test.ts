// @vitest-environment node
import { ESLint } from 'eslint';
import { beforeAll, describe, expect, it } from 'vitest';

const eslint = new ESLint({ cwd: new URL('../..', import.meta.url).pathname });

// The layout rules the project's own configuration reports for `code` placed at `file`.
async function layoutProblems(file: string, code: string): Promise<string[]> {
  const [result] = await eslint.lintText(code, { filePath: file });
  return result.messages
    .filter((message) => /^ulvo\/|no-restricted-syntax/.test(message.ruleId ?? ''))
    .map((message) => message.ruleId ?? '');
}

// The first lint loads the project's configuration, its plugins and the TypeScript program, which
// takes seconds on a loaded machine: it runs once up front under a deadline sized for that, and
// every lint after it gets the same room.
const LINT_DEADLINE_MS = 120_000;

beforeAll(async () => {
  await eslint.lintText('', { filePath: 'web/player/x.ts' });
}, LINT_DEADLINE_MS);

describe('web folder rules', { timeout: LINT_DEADLINE_MS }, () => {
  it.each([
    [
      'a sibling folder through its index',
      'web/renderer/components/x.tsx',
      "import { cx } from '@web/styles';",
    ],
    [
      'a file of its own folder',
      'web/renderer/clients/x.ts',
      "import { appConfigClient } from './app-config-client';",
    ],
    ['a file of a folder above it', 'web/infra/app-config/x.ts', "import { invoke } from '../bridge';"],
    ['a sub-folder through its index', 'web/renderer/overlays/x.ts', "import { Drawer } from './drawer';"],
    [
      'a nested folder elsewhere through its index',
      'web/windows/x.ts',
      "import { i18nClient } from '@web/renderer/clients';",
    ],
    [
      'styles and side effects anywhere',
      'web/player/x.ts',
      "import '@web/styles/index.css';\nimport '@infra/index';",
    ],
    [
      'internals from a test',
      'web/player/x.test.ts',
      "import { toAssetUrl } from '@infra/storage/file-url';",
    ],
    [
      'a folder that does not exist yet through its index',
      'web/player/x.ts',
      "import { invoke } from '@infra/index';",
    ],
  ])('allows %s', async (_name, file, code) => {
    expect(await layoutProblems(file, code)).toEqual([]);
  });

  it.each([
    [
      'a file inside another folder',
      'web/renderer/components/x.tsx',
      "import { cx } from '@web/styles/cx';",
      'ulvo/index-boundaries',
    ],
    [
      'a file inside a sub-folder',
      'web/renderer/overlays/x.ts',
      "import { clampMenuPosition } from './context-menu/placement';",
      'ulvo/index-boundaries',
    ],
    [
      "a re-export of another folder's file",
      'web/lyrics/index.ts',
      "export { toAssetUrl } from '@infra/storage/file-url';",
      'ulvo/index-boundaries',
    ],
    [
      'a view in a logic folder',
      'web/player/view.tsx',
      'export const n = 1;',
      'ulvo/views-in-window-folders',
    ],
    [
      'a window import from a service',
      'web/infra/app-sync/x.ts',
      "import { appConfigClient } from '@web/renderer/clients';",
      'ulvo/views-in-window-folders',
    ],
    [
      'an unnamed re-export',
      'web/sources/worker/index.ts',
      "export * from '../failure';",
      'no-restricted-syntax',
    ],
  ])('reports %s', async (_name, file, code, rule) => {
    expect(await layoutProblems(file, code)).toEqual([rule]);
  });
});
