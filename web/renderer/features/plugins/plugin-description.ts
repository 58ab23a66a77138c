// A script's description is written by whoever wrote the script: it is rendered as Markdown, then
// cut down to inert markup before it reaches the page.
import DOMPurify from 'dompurify';
import { Marked } from 'marked';

const markdown = new Marked({ gfm: true, breaks: true, async: false });

const SAFE_LINK = /^(?:https?:|mailto:)/i;

const purifier = DOMPurify();
purifier.addHook('afterSanitizeAttributes', (node) => {
  if (node.tagName !== 'A') return;
  const href = node.getAttribute('href');
  if (href === null || !SAFE_LINK.test(href.trim())) node.removeAttribute('href');
  node.setAttribute('rel', 'noopener noreferrer');
  node.removeAttribute('target');
});

// What Markdown produces, and nothing that can run, load a page or restyle the window.
const KEPT_ELEMENTS = new Set(
  (
    'a b blockquote br code del div em h1 h2 h3 h4 h5 h6 hr i img input li ol p pre s span strong ' +
    'sub sup table tbody td tfoot th thead tr u ul'
  ).split(' '),
);
const DROPPED_WITH_CONTENT = new Set([
  'script',
  'style',
  'template',
  'iframe',
  'object',
  'embed',
  'svg',
  'math',
]);
const KEPT_ATTRIBUTES = new Set([
  'href',
  'src',
  'alt',
  'title',
  'rel',
  'align',
  'start',
  'colspan',
  'rowspan',
]);

// A second, allow-list pass over what DOMPurify left: the description must stay inert even where
// the purifier and the DOM disagree about an attribute or element.
function keepOnlyInert(root: DocumentFragment): void {
  for (const element of [...root.querySelectorAll('*')]) {
    const tag = element.tagName.toLowerCase();
    if (DROPPED_WITH_CONTENT.has(tag)) {
      element.remove();
      continue;
    }
    if (!KEPT_ELEMENTS.has(tag)) {
      element.replaceWith(...element.childNodes);
      continue;
    }
    const isTaskBox = tag === 'input' && element.getAttribute('type') === 'checkbox';
    if (tag === 'input' && !isTaskBox) {
      element.remove();
      continue;
    }
    for (const name of element.getAttributeNames()) {
      const value = element.getAttribute(name)?.trim() ?? '';
      const kept =
        KEPT_ATTRIBUTES.has(name) ||
        (isTaskBox && (name === 'type' || name === 'checked' || name === 'disabled'));
      const safeAddress =
        (name !== 'href' || SAFE_LINK.test(value)) && (name !== 'src' || /^https?:/i.test(value));
      if (!kept || !safeAddress) element.removeAttribute(name);
    }
    if (tag === 'a') element.setAttribute('rel', 'noopener noreferrer');
  }
}

/** HTML safe to place in the page: no scripts, no handlers, links only to web and mail addresses. */
export function renderPluginDescription(text: string): string {
  const html = markdown.parse(text) as string;
  const purified = purifier.sanitize(html, {
    ALLOWED_URI_REGEXP: SAFE_LINK,
    FORBID_TAGS: ['style', 'form', 'button', 'textarea', 'select', 'iframe', 'object', 'embed'],
    FORBID_ATTR: ['style', 'srcset'],
  });
  const template = document.createElement('template');
  template.innerHTML = purified;
  keepOnlyInert(template.content);
  return template.innerHTML;
}

/** The address a click inside the rendered description should open outside the window, if any. */
export function descriptionLinkTarget(target: EventTarget | null): string | null {
  const element = target instanceof Element ? target : target instanceof Node ? target.parentElement : null;
  const anchor = element?.closest('a');
  const href = anchor?.getAttribute('href')?.trim();
  return href && SAFE_LINK.test(href) ? href : null;
}
