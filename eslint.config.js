// Lint for the web UI, the whole-app tests and the build configuration. Besides the usual
// recommendations it checks the layout rules of the web folders (tools/eslint/folder-rules.js).
import js from '@eslint/js';
import importX from 'eslint-plugin-import-x';
import reactHooks from 'eslint-plugin-react-hooks';
import globals from 'globals';
import tseslint from 'typescript-eslint';
import { folderRules } from './tools/eslint/folder-rules.js';

export default tseslint.config(
  {
    ignores: [
      'build/',
      'web/dist/',
      'node_modules/',
      'tests/e2e/artifacts/',
      'src/',
      'bench/',
      'prototypes/',
    ],
  },
  js.configs.recommended,
  ...tseslint.configs.recommended,
  {
    files: ['**/*.{ts,tsx,js}'],
    languageOptions: { globals: { ...globals.browser, ...globals.node } },
    plugins: { 'import-x': importX, 'react-hooks': reactHooks, ulvo: folderRules },
    rules: {
      ...reactHooks.configs.recommended.rules,
      'import-x/no-duplicates': 'error',
      'import-x/first': 'error',
      'no-restricted-syntax': [
        'error',
        { selector: 'ExportAllDeclaration', message: 'name the exports: no `export *`' },
      ],
      '@typescript-eslint/no-unused-vars': [
        'error',
        { argsIgnorePattern: '^_', varsIgnorePattern: '^_', caughtErrors: 'none' },
      ],
      // The start-up guard swallows its own failures on purpose: it must never add one.
      'no-empty': ['error', { allowEmptyCatch: true }],
    },
  },
  {
    files: ['web/**/*.{ts,tsx}'],
    rules: {
      'ulvo/index-boundaries': 'error',
      'ulvo/views-in-window-folders': 'error',
    },
  },
);
