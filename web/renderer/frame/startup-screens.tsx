// The screens of the main window while its start-up runs or when it fails. They are drawn before
// translations and theme exist, so their texts and colours are fixed here.
import type { CSSProperties } from 'react';

const placeholderStyle: CSSProperties = {
  height: '100vh',
  display: 'flex',
  alignItems: 'center',
  justifyContent: 'center',
  background: 'var(--color-bg-base, #121212)',
  color: 'var(--color-text-secondary, #a1a1aa)',
  fontFamily: 'var(--font-family, "Segoe UI", sans-serif)',
  fontSize: 14,
};

export function StartupPlaceholder() {
  return (
    <div style={placeholderStyle} data-startup="placeholder">
      正在启动 UlvoPlayer…
    </div>
  );
}

/** The error's name, message and stack, or the value's text when it is not an error. */
export function describeStartupError(error: unknown): string {
  if (error instanceof Error) return `${error.name}: ${error.message}\n${error.stack ?? ''}`;
  return String(error);
}

export interface StartupErrorScreenProps {
  error: unknown;
  timedOut: boolean;
}

export function StartupErrorScreen({ error, timedOut }: StartupErrorScreenProps) {
  return (
    <div
      data-startup={timedOut ? 'timeout' : 'error'}
      style={{
        height: '100vh',
        boxSizing: 'border-box',
        padding: 32,
        background: '#18181b',
        color: '#f4f4f5',
        overflow: 'auto',
      }}
    >
      <h2 style={{ color: '#ef4444' }}>
        {timedOut ? '⏱️ 初始化超时 (Bootstrap Timeout)' : '⚠️ 播放器初始化异常 (Renderer Error)'}
      </h2>
      <p style={{ color: '#a1a1aa' }}>
        {timedOut
          ? '初始化长时间未完成，可能是磁盘或后台服务响应缓慢。可以点击下方按钮重新加载：'
          : '如果在启动过程中发生错误，请将以下堆栈信息反馈：'}
      </p>
      <pre
        style={{
          background: '#09090b',
          padding: 16,
          borderRadius: 8,
          border: '1px solid #27272a',
          color: '#f87171',
          whiteSpace: 'pre-wrap',
          overflowWrap: 'anywhere',
          fontSize: 13,
        }}
      >
        {describeStartupError(error)}
      </pre>
      <button
        type="button"
        onClick={() => window.location.reload()}
        style={{
          background: '#3b82f6',
          color: '#fff',
          border: 'none',
          borderRadius: 6,
          padding: '8px 16px',
          cursor: 'pointer',
        }}
      >
        重新加载应用
      </button>
    </div>
  );
}
