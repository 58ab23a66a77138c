import { describe, expect, it } from 'vitest';
import { headerLineFault, isLxScript, readScriptHeader, sourceDisplayName } from './header';

describe('recognising a source script', () => {
  it.each([
    ['globalThis.lx with blanks', 'const a = globalThis . lx', true],
    ['bracketed hex escapes in upper case', "GlobalThis['\\X6C\\X78']", true],
    ['bracketed unicode escapes', 'globalThis["\\u006c\\u0078"]', true],
    ['a header after a byte-order mark', '\uFEFF\n  /*!\n * @name 源\n * @author 某人\n */', true],
    ['a header with a name but no version or author', '/*\n * @name 源\n */ lx.on()', false],
    ['a header name without a value', '/*\n * @name\n * @version 1\n */', false],
    ['a header that does not open the text', 'var x = 1;\n/*\n * @name 源\n * @version 1\n */', false],
    ['another global', 'globalThis.lxx; self.lx', false],
  ])('%s', (_, text, accepted) => {
    expect(isLxScript(text)).toBe(accepted);
  });
});

describe('reading the header', () => {
  it('takes the opening comment, else the first doc comment', () => {
    expect(readScriptHeader('/**\n * @name  源 A  \n * @version 2.0\n * @bogus x\n */')).toEqual({
      name: '源 A',
      version: '2.0',
    });
    expect(readScriptHeader('"use strict";\n/** @ignored */\n/**\n * @name late\n */')).toEqual({});
    expect(
      readScriptHeader('"use strict";\n/**\n * @name doc\n * @update_url https://u.example.org/\n */'),
    ).toEqual({
      name: 'doc',
      update_url: 'https://u.example.org/',
    });
  });

  it.each([
    ['/*\n * @name 源\n * @version v1.0\n */', '源 v1.0'],
    ['/*\n * @name 源 V2\n * @version v2\n */', '源 V2'],
    ['const info = { name: \'对象源\', version: "3" }', '对象源 v3'],
    ['no header at all', '自定义音源'],
  ])('names %j as %j', (text, name) => {
    expect(sourceDisplayName(text)).toBe(name);
  });
});

describe('a header line that cannot be read', () => {
  it.each([
    [
      'a name run into its key',
      '/*!\n * @name专用音源\n * @version 1.0.0\n */',
      '音源脚本头部第 2 行「* @name专用音源」无法识别：「@name」与后面的内容之间需要一个空格',
    ],
    [
      'an author after blank lines and a byte-order mark',
      '\uFEFF\n\n/*\n * @name 源\n * @author某人\n */',
      '音源脚本头部第 5 行「* @author某人」无法识别：「@author」与后面的内容之间需要一个空格',
    ],
    ['a header that reads', '/*!\n * @name 源\n * @version 1\n */', null],
    ['a longer key of its own', '/*!\n * @names 源\n */', null],
    ['a key with no value', '/*!\n * @name\n */', null],
    ['no opening header', 'var a = 1; /* @name源 */', null],
  ])('%s', (_, text, fault) => {
    expect(headerLineFault(text)).toBe(fault);
  });
});
