import { describe, expect, it } from 'vitest';
import { descriptionLinkTarget, renderPluginDescription } from './plugin-description';

function rendered(markdown: string): HTMLElement {
  const host = document.createElement('div');
  host.innerHTML = renderPluginDescription(markdown);
  return host;
}

describe('script descriptions', () => {
  it.each([
    ['a script tag', '<script>window.hit = 1</script>hello'],
    ['an event handler', '<img src="https://x/a.png" onerror="window.hit = 1">'],
    ['a handler on a link', '<a href="https://x" onclick="window.hit = 1">x</a>'],
    ['an svg with a script', '<svg><script>window.hit = 1</script></svg>'],
    ['a frame', '<iframe src="https://x" srcdoc="<script>1</script>"></iframe>'],
    ['a style attribute', '<p style="background:url(javascript:1)">p</p>'],
  ])('%s never survives', (_, markdown) => {
    const host = rendered(markdown);
    expect(host.querySelector('script, iframe, svg script')).toBeNull();
    for (const element of host.querySelectorAll('*')) {
      for (const attribute of element.attributes) {
        expect(attribute.name).not.toMatch(/^on|^style$|^srcdoc$/);
      }
    }
  });

  it.each([
    ['[x](javascript:alert(1))'],
    ['<a href="JaVaScRiPt:alert(1)">x</a>'],
    ['<a href=" javascript:alert(1)">x</a>'],
    ['[x](data:text/html;base64,PHNjcmlwdD4=)'],
    ['[x](file:///etc/passwd)'],
    ['[x](ulvo://localhost/mainWindow.html)'],
  ])('a link %s loses its address', (markdown) => {
    const link = rendered(markdown).querySelector('a');
    expect(link?.getAttribute('href') ?? null).toBeNull();
  });

  it('keeps web and mail links, marked so they cannot reach back to the window', () => {
    const host = rendered(
      '[site](https://example.org/a) and <mailto:me@example.org> <a href="http://x" target="_top">t</a>',
    );
    const links = [...host.querySelectorAll('a')];
    expect(links.map((a) => a.getAttribute('href'))).toEqual([
      'https://example.org/a',
      'mailto:me@example.org',
      'http://x',
    ]);
    for (const link of links) {
      expect(link.getAttribute('rel')).toBe('noopener noreferrer');
      expect(link.hasAttribute('target')).toBe(false);
    }
  });

  it('renders GitHub-flavoured Markdown with line breaks kept', () => {
    const host = rendered('**bold**\nnext line\n\n| a | b |\n|---|---|\n| 1 | 2 |\n\n~~gone~~');
    expect(host.querySelector('strong')?.textContent).toBe('bold');
    expect(host.querySelector('br')).not.toBeNull();
    expect(host.querySelectorAll('td')).toHaveLength(2);
    expect(host.querySelector('del')?.textContent).toBe('gone');
  });

  it('a click opens only a safe link', () => {
    const host = rendered('[a](https://example.org) <a href="javascript:1">b</a>');
    const [safe, unsafe] = host.querySelectorAll('a');
    expect(descriptionLinkTarget(safe.firstChild ?? safe)).toBe('https://example.org');
    expect(descriptionLinkTarget(unsafe)).toBeNull();
  });
});
