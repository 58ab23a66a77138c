// ESLint rules for the layout of the web folders: which folder may import what, and where views
// live. Loaded by eslint.config.js.
import { existsSync, statSync } from 'node:fs';
import { dirname, join, relative, resolve, sep } from 'node:path';

const root = resolve(import.meta.dirname, '..', '..');
const webRoot = join(root, 'web');
const scriptExtensions = ['.ts', '.tsx', '.js'];
const aliases = [
  ['@infra/', join(webRoot, 'infra') + sep],
  ['@web/', webRoot + sep],
];

const isTestFile = (file) => /\.test\.tsx?$/.test(file);
const isInside = (file, folder) => file.startsWith(folder + sep);
const isIndex = (file) => /^index\.(ts|tsx|js)$/.test(file.split(sep).pop());
const webPath = (file) => relative(webRoot, file).split(sep).join('/');
// Folders whose files may be views (React components in .tsx files).
const viewFolders = ['renderer', 'windows'].map((name) => join(webRoot, name));
const isInViewFolder = (file) => viewFolders.some((folder) => isInside(file, folder));

const isFile = (path) => existsSync(path) && statSync(path).isFile();

// The script file an import names, or null for packages, styles, data and assets.
function resolveScript(specifier, importer) {
  const [bare, query] = specifier.split('?');
  // A bundler query (?url, ?worker, ?raw) brings an address or a constructor, not the module's names.
  if (query !== undefined) return null;
  let base = null;
  if (bare.startsWith('.')) base = resolve(dirname(importer), bare);
  for (const [prefix, target] of aliases)
    if (!base && bare.startsWith(prefix)) base = target + bare.slice(prefix.length);
  if (!base || !isInside(base, webRoot)) return null;
  if (isFile(base)) return scriptExtensions.some((ext) => base.endsWith(ext)) ? base : null;
  for (const ext of scriptExtensions) if (isFile(base + ext)) return base + ext;
  for (const ext of scriptExtensions) if (isFile(join(base, 'index' + ext))) return join(base, 'index' + ext);
  return null;
}

// Calls `check` for every import and re-export that brings names from another module. Imports
// for their side effects only (`import './x.css'`, `import '@infra/index'`) bring no names.
function forEachNamedImport(context, check) {
  const visit = (node) => {
    if (!node.source || typeof node.source.value !== 'string') return;
    if (node.type === 'ImportDeclaration' && node.specifiers.length === 0) return;
    const target = resolveScript(node.source.value, context.filename);
    if (target) check(node, target);
  };
  return {
    ImportDeclaration: visit,
    ExportNamedDeclaration: visit,
    ExportAllDeclaration: visit,
    ImportExpression: visit,
  };
}

export const folderRules = {
  rules: {
    // A module's own folder and the folders above it are open to it; any other folder is
    // reached only through its index.ts, which names what the folder offers.
    'index-boundaries': {
      meta: {
        type: 'problem',
        messages: { deep: "'{{name}}' reaches into {{folder}}/: import from its index.ts" },
      },
      create(context) {
        const importer = context.filename;
        if (isTestFile(importer) || !isInside(importer, webRoot)) return {};
        const ownFolder = dirname(importer);
        return forEachNamedImport(context, (node, target) => {
          const folder = dirname(target);
          if (isIndex(target) || folder === ownFolder || isInside(ownFolder, folder)) return;
          context.report({
            node,
            messageId: 'deep',
            data: { name: node.source.value, folder: webPath(folder) },
          });
        });
      },
    },
    // Only the main window (renderer/) and the auxiliary window apps (windows/) hold views; the
    // other folders are logic and services that every window can load, so they never import views.
    'views-in-window-folders': {
      meta: {
        type: 'problem',
        messages: {
          tsx: 'views (.tsx) live only in renderer/ and windows/',
          view: "'{{name}}' is a window's code: logic and services do not import renderer/ or windows/",
        },
      },
      create(context) {
        const importer = context.filename;
        if (!isInside(importer, webRoot) || isInViewFolder(importer)) return {};
        return {
          Program(node) {
            if (importer.endsWith('.tsx')) context.report({ node, messageId: 'tsx' });
          },
          ...(isTestFile(importer)
            ? {}
            : forEachNamedImport(context, (node, target) => {
                if (isInViewFolder(target))
                  context.report({ node, messageId: 'view', data: { name: node.source.value } });
              })),
        };
      },
    },
  },
};
