// Recognising a source script and reading the header comment it opens with.

export interface ScriptHeader {
  name?: string;
  description?: string;
  version?: string;
  author?: string;
  homepage?: string;
  update_url?: string;
}

const HEADER_KEYS = new Set(['name', 'description', 'version', 'author', 'homepage', 'update_url']);

// globalThis.lx, or globalThis['lx'] with the name written plainly or as hex or unicode escapes.
const NAMES_LX = /globalThis\s*(?:\.\s*lx\b|\[\s*(['"`])(?:lx|\\x6c\\x78|\\u006c\\u0078)\1\s*\])/i;
const LEADING = /^\uFEFF?\s*/;
const HEADER_OPENER = /^\/\*!?/;
function hasField(comment: string, key: string): boolean {
  return new RegExp('@' + key + '[ \\t]+\\S').test(comment);
}

function openingComment(text: string): string | null {
  const body = text.replace(LEADING, '');
  if (!HEADER_OPENER.test(body)) return null;
  const end = body.indexOf('*/', 2);
  return end < 0 ? body : body.slice(0, end + 2);
}

export function isLxScript(text: string): boolean {
  if (NAMES_LX.test(text)) return true;
  const comment = openingComment(text.slice(0, 4000));
  if (!comment) return false;
  return hasField(comment, 'name') && (hasField(comment, 'version') || hasField(comment, 'author'));
}

function headerComment(text: string): string | null {
  const body = text.replace(LEADING, '');
  if (body.startsWith('/*')) {
    const end = body.indexOf('*/', 2);
    return end < 0 ? null : body.slice(2, end);
  }
  const start = text.indexOf('/**');
  if (start < 0) return null;
  const end = text.indexOf('*/', start + 3);
  return end < 0 ? null : text.slice(start + 3, end);
}

const HEADER_LINE = /^\s*\*?\s*@([A-Za-z0-9_-]+)\s+(.*?)\s*$/;

export function readScriptHeader(text: string): ScriptHeader {
  const header: Record<string, string> = {};
  const comment = headerComment(text);
  if (!comment) return header;
  for (const line of comment.split(/\r?\n/)) {
    const match = HEADER_LINE.exec(line);
    if (match && HEADER_KEYS.has(match[1]) && match[2] !== '') header[match[1]] = match[2];
  }
  return header as ScriptHeader;
}

// A header key run into its value ("@name专用音源"): the field is then not read at all, and a
// script recognised by its header alone is not recognised.
const RUN_TOGETHER = new RegExp(`@(${[...HEADER_KEYS].join('|')})(?![A-Za-z0-9_-])(?=[^\\s*])`);

/** Why the opening header cannot be read, naming its line; none for a header that reads. */
export function headerLineFault(text: string): string | null {
  const comment = openingComment(text.slice(0, 10000));
  if (!comment) return null;
  const lines = comment.split(/\r?\n/);
  const at = lines.findIndex((line) => RUN_TOGETHER.test(line));
  const key = at < 0 ? undefined : RUN_TOGETHER.exec(lines[at])?.[1];
  if (!key) return null;
  const line = Array.from(lines[at].trim()).slice(0, 80).join('');
  // The comment opens the text, after blank lines only.
  const before = (/^\s*/.exec(text.replace(/^\uFEFF/, ''))?.[0] ?? '').split('\n').length - 1;
  return `音源脚本头部第 ${before + at + 1} 行「${line}」无法识别：「@${key}」与后面的内容之间需要一个空格`;
}

function firstField(head: string, key: string): string | undefined {
  const match = new RegExp('@' + key + '[ \\t]+([^\\r\\n*]+)').exec(head);
  const value = match?.[1].trim();
  return value ? value : undefined;
}

function propertyField(head: string, key: string): string | undefined {
  const match = new RegExp(key + `\\s*:\\s*(?:'([^'\\r\\n]*)'|"([^"\\r\\n]*)")`).exec(head);
  const value = match ? (match[1] ?? match[2]).trim() : '';
  return value ? value : undefined;
}

// Names the user knows a popular script by, whatever its header says; filled as they come up.
const KNOWN_SCRIPT_NAMES: ReadonlyMap<string, string> = new Map();

/** The name a script is shown under, from its text alone. */
export function sourceDisplayName(text: string): string {
  const head = text.slice(0, 10000);
  const name = firstField(head, 'name') ?? propertyField(head, 'name');
  const version = firstField(head, 'version') ?? propertyField(head, 'version');
  if (!name) return '自定义音源';
  const known = KNOWN_SCRIPT_NAMES.get(name);
  if (known) return known;
  if (version && !name.toLowerCase().includes(version.toLowerCase())) {
    return `${name} v${version.replace(/^[vV]/, '')}`;
  }
  return name;
}
