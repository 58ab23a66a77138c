import { act, cleanup, fireEvent, screen } from '@testing-library/react';
import { useState } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { renderUi } from '@web/renderer/test-i18n';
import { SystemUtilClient } from '@web/renderer/clients/system-util-client';
import { MemoryRouter, Route, Routes } from 'react-router';
import {
  Button,
  CheckboxGroup,
  Chip,
  ExtLink,
  FeaturePlaceholder,
  Input,
  RequestStatus,
  SPINNER_DELAY_MS,
  StatusPlaceholder,
  TabBar,
} from './index';
import { openInSystemBrowser } from './ext-link';

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

describe('Button', () => {
  it('while loading ignores clicks and shows a spinner instead of its icon, keeping the label', () => {
    const onClick = vi.fn();
    renderUi(
      <Button loading icon={<svg data-testid="icon" />} onClick={onClick}>
        保存
      </Button>,
    );
    const button = screen.getByRole('button', { name: '保存' }) as HTMLButtonElement;
    fireEvent.click(button);
    expect(onClick).not.toHaveBeenCalled();
    expect(button.disabled).toBe(true);
    expect(button.getAttribute('aria-disabled')).toBe('true');
    expect(screen.queryByTestId('icon')).toBeNull();
    expect(button.querySelector('.btn__spinner')).not.toBeNull();
  });

  it('draws a danger variant and defaults to a primary medium button', () => {
    renderUi(<Button danger>删除</Button>);
    expect(screen.getByRole('button').className.split(' ')).toEqual(
      expect.arrayContaining(['btn', 'btn--primary', 'btn--md', 'btn--danger']),
    );
  });
});

describe('Input', () => {
  it('leaves a controlled value to its owner: clearing reports an empty value', () => {
    const onChange = vi.fn();
    const onClear = vi.fn();
    renderUi(
      <Input value="周杰伦" onChange={(e) => onChange(e.target.value)} onClear={onClear} allowClear />,
    );
    fireEvent.click(screen.getByRole('button', { name: '清空' }));
    expect(onClear).toHaveBeenCalledTimes(1);
    expect(onChange).toHaveBeenCalledWith('');
    expect((screen.getByRole('textbox') as HTMLInputElement).value).toBe('周杰伦');
  });

  it('empties an uncontrolled field and hides the clear button once empty', () => {
    renderUi(<Input defaultValue="abc" allowClear />);
    fireEvent.click(screen.getByRole('button', { name: '清空' }));
    expect((screen.getByRole('textbox') as HTMLInputElement).value).toBe('');
    expect(screen.queryByRole('button', { name: '清空' })).toBeNull();
  });

  it('works with an owner that follows onChange', () => {
    function Owner() {
      const [text, setText] = useState('');
      return <Input value={text} onChange={(e) => setText(e.target.value)} allowClear />;
    }
    renderUi(<Owner />);
    const field = screen.getByRole('textbox') as HTMLInputElement;
    fireEvent.change(field, { target: { value: '晴天' } });
    fireEvent.click(screen.getByRole('button', { name: '清空' }));
    expect(field.value).toBe('');
  });

  it('offers no clear button while disabled and does not take the focus when pressed', () => {
    const { rerender } = renderUi(<Input defaultValue="x" allowClear disabled />);
    expect(screen.queryByRole('button', { name: '清空' })).toBeNull();
    rerender(<Input defaultValue="x" allowClear hasError />);
    const press = fireEvent.mouseDown(screen.getByRole('button', { name: '清空' }));
    expect(press).toBe(false);
    expect(document.querySelector('.input')!.className).toContain('has-error');
  });

  // A theme's style sheet can select on attributes: typed text must never stand in one.
  it.each([
    ['controlled', true],
    ['uncontrolled', false],
  ])('keeps the typed text out of the value attribute (%s)', (_name, controlled) => {
    function Owner() {
      const [text, setText] = useState('start');
      return controlled ? (
        <Input type="password" value={text} onChange={(e) => setText(e.target.value)} />
      ) : (
        <Input type="password" defaultValue="start" />
      );
    }
    renderUi(<Owner />);
    const field = document.querySelector('input')!;
    expect(field.value).toBe('start');
    fireEvent.change(field, { target: { value: 'hunter2' } });
    expect(field.value).toBe('hunter2');
    expect(field.hasAttribute('value')).toBe(false);
    expect(document.querySelector('input[value]')).toBeNull();
  });

  it('puts back the text of an owner that refuses a change', () => {
    function Digits() {
      const [text, setText] = useState('12');
      return <Input value={text} onChange={(e) => /^\d*$/.test(e.target.value) && setText(e.target.value)} />;
    }
    renderUi(<Digits />);
    const field = screen.getByRole('textbox') as HTMLInputElement;
    fireEvent.change(field, { target: { value: '12a' } });
    expect(field.value).toBe('12');
    fireEvent.change(field, { target: { value: '123' } });
    expect(field.value).toBe('123');
  });
});

describe('CheckboxGroup', () => {
  const options = [
    { value: 'a', label: 'A' },
    { value: 'b', label: 'B' },
    { value: 'c', label: 'C', disabled: true },
  ];
  it.each([
    [['a'], 'B', ['a', 'b']],
    [['a', 'b'], 'A', ['b']],
  ])('with %j a click on %s reports %j', (value, click, reported) => {
    const onChange = vi.fn();
    renderUi(<CheckboxGroup value={value} options={options} onChange={onChange} />);
    fireEvent.click(screen.getByRole('checkbox', { name: click }));
    expect(onChange).toHaveBeenCalledWith(reported);
  });

  it('ignores disabled options and reports the checked state', () => {
    const onChange = vi.fn();
    renderUi(<CheckboxGroup value={['a']} options={options} onChange={onChange} />);
    fireEvent.click(screen.getByRole('checkbox', { name: 'C' }));
    expect(onChange).not.toHaveBeenCalled();
    expect(screen.getByRole('checkbox', { name: 'A' }).getAttribute('aria-checked')).toBe('true');
  });
});

describe('StatusPlaceholder', () => {
  it.each([
    [RequestStatus.Idle, false, ''],
    [RequestStatus.Done, false, ''],
    [RequestStatus.Error, false, '加载失败'],
    [RequestStatus.Done, true, '暂无内容'],
  ])('in %s (empty %s) shows "%s"', (status, isEmpty, text) => {
    const { container } = renderUi(<StatusPlaceholder status={status} isEmpty={isEmpty} />);
    expect(container.textContent).toBe(text);
  });

  it('shows the loading spinner only once a load has lasted a moment', () => {
    vi.useFakeTimers();
    try {
      const { container, rerender } = renderUi(<StatusPlaceholder status={RequestStatus.Pending} />);
      act(() => vi.advanceTimersByTime(SPINNER_DELAY_MS - 1));
      expect(container.textContent).toBe('');
      act(() => vi.advanceTimersByTime(1));
      expect(screen.getByRole('status').textContent).toBe('加载中…');
      // A new load after an error waits again.
      rerender(<StatusPlaceholder status={RequestStatus.Error} />);
      rerender(<StatusPlaceholder status={RequestStatus.Pending} />);
      expect(container.textContent).toBe('');
    } finally {
      vi.useRealTimers();
    }
  });

  it('offers retry on error only when given a handler', () => {
    const onRetry = vi.fn();
    renderUi(
      <StatusPlaceholder status={RequestStatus.Error} errorDescription="网络错误" onRetry={onRetry} />,
    );
    fireEvent.click(screen.getByRole('button', { name: '重试' }));
    expect(onRetry).toHaveBeenCalledTimes(1);
  });

  it.each([
    ['a label but no action', { emptyActionLabel: '去添加' }, 0],
    ['an action but no label', { onEmptyAction: () => {} }, 0],
    ['both', { emptyActionLabel: '去添加', onEmptyAction: () => {} }, 1],
  ])('when empty with %s shows %i buttons', (_case, props, buttons) => {
    renderUi(<StatusPlaceholder status={RequestStatus.Done} isEmpty {...props} />);
    expect(screen.queryAllByRole('button')).toHaveLength(buttons);
  });
});

describe('Chip and TabBar', () => {
  it('reports a chip as pressed when active', () => {
    renderUi(<Chip label="深色" active />);
    const chip = screen.getByRole('button', { name: '深色' });
    expect(chip.getAttribute('aria-pressed')).toBe('true');
    expect(chip.className).toContain('is-active');
  });

  it('selects enabled tabs only and marks the active one', () => {
    const onChange = vi.fn();
    const items = [
      { key: 'local', label: '本地' },
      { key: 'store', label: '主题市场' },
      { key: 'off', label: '停用', disabled: true },
    ];
    renderUi(<TabBar items={items} activeKey="local" onChange={onChange} />);
    expect(screen.getByRole('tab', { name: '本地' }).getAttribute('aria-selected')).toBe('true');
    fireEvent.click(screen.getByRole('tab', { name: '停用' }));
    fireEvent.click(screen.getByRole('tab', { name: '主题市场' }));
    expect(onChange.mock.calls).toEqual([['store']]);
    expect(document.querySelector('.tab-bar__indicator')).not.toBeNull();
  });
});

describe('ExtLink', () => {
  it('never navigates the web view and hands the address on', () => {
    const onNavigate = vi.fn();
    renderUi(
      <ExtLink href="https://example.org/a" onNavigate={onNavigate}>
        作者
      </ExtLink>,
    );
    const click = fireEvent.click(screen.getByText('作者'));
    expect(click).toBe(false);
    expect(onNavigate).toHaveBeenCalledWith('https://example.org/a');
  });

  it.each([
    ['https://example.org', true],
    ['mailto:someone@example.org', true],
    ['javascript:alert(1)', false],
    ['file:///etc/passwd', false],
  ])('opens %s in the system browser: %s', (href, opened) => {
    const open = vi.spyOn(SystemUtilClient, 'openExternal').mockImplementation(() => {});
    openInSystemBrowser(href);
    expect(open).toHaveBeenCalledTimes(opened ? 1 : 0);
  });
});

describe('FeaturePlaceholder', () => {
  it('names the missing feature and leads to the plugin manager', () => {
    renderUi(
      <MemoryRouter initialEntries={['/search']}>
        <Routes>
          <Route path="/search" element={<FeaturePlaceholder feature="搜索" />} />
          <Route path="/plugin-manager" element={<p>插件管理页</p>} />
        </Routes>
      </MemoryRouter>,
    );
    expect(screen.getByText('尚未安装支持「搜索」功能的插件')).toBeTruthy();
    expect(screen.getByText('安装支持此功能的插件后即可使用')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: '前往插件管理' }));
    expect(screen.getByText('插件管理页')).toBeTruthy();
  });
});
