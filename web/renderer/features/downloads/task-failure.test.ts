import { describe, expect, it } from 'vitest';
import { appTestI18n } from '@web/renderer/test-i18n';
import { failureReason } from './task-failure';

const t = appTestI18n.t.bind(appTestI18n);

describe('download failure reasons', () => {
  it.each([
    ['http-status:404', '服务器返回 404'],
    ['incomplete:1048579/2097158', '下载不完整：服务器只发送了 1.0 MB，文件应有 2.0 MB'],
    ['disk-full', '磁盘空间不足，文件未能保存'],
    ['file-too-large', '文件超过了系统允许本程序写入的大小（文件大小限制），未能保存'],
    ['stalled', '下载停滞：服务器长时间几乎没有发送数据'],
    ['redirect', '服务器的重定向无效或次数过多'],
    ['file-access', '没有权限写入下载文件夹'],
    ['invalid-url', '音源返回的地址无效，只能下载 http 或 https 地址'],
    // The queue's own sentences, and texts that only look like codes, stay as they are.
    ['下载内容不是有效音频（可能是加密格式或错误页）', '下载内容不是有效音频（可能是加密格式或错误页）'],
    ['http-status', 'http-status'],
    ['unsupported', 'unsupported'],
    [null, ''],
  ])('reads %j as %j', (error, text) => {
    expect(failureReason(t, error)).toBe(text);
  });

  it('has words for every code the host answers a failed transfer with', () => {
    const codes = [
      'client-unavailable',
      'dns',
      'file-error',
      'invalid-request',
      'invalid-response',
      'network',
      'response-too-large',
      'timeout',
      'tls',
    ];
    for (const code of codes) expect(failureReason(t, code)).toMatch(/[\u4e00-\u9fff]/u);
  });
});
