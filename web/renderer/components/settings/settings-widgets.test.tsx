import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import type { ReactElement } from 'react';
import { I18nextProvider } from 'react-i18next';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { appConfigClient } from '@web/renderer/clients';
import { Input } from '../input';
import { useConfigTextField } from './config-text-field';
import { SecretInput } from './secret-input';
import { SettingsSelect } from './select';
import { listPlacement } from './select-placement';
import { appTestI18n } from '@web/renderer/test-i18n';

const i18n = appTestI18n;

const show = (ui: ReactElement) => render(<I18nextProvider i18n={i18n}>{ui}</I18nextProvider>);

// A window configuration whose writes are seen at once, as the local "renderer" notice does.
function fakeConfig(initial: Record<string, unknown>) {
  const config = { ...initial };
  vi.spyOn(appConfigClient, 'getConfigByKey').mockImplementation(((key: string) => config[key]) as never);
  const writes: Record<string, unknown>[] = [];
  vi.spyOn(appConfigClient, 'setConfig').mockImplementation((patch) => {
    writes.push(patch);
    Object.assign(config, patch);
  });
  return writes;
}

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

describe('drop-down placement', () => {
  it.each([
    { name: 'room below', trigger: { top: 100, bottom: 132 }, count: 4, upwards: false, maxHeight: 260 },
    {
      name: 'short band below, more above',
      trigger: { top: 600, bottom: 632 },
      count: 4,
      upwards: true,
      maxHeight: 260,
    },
    {
      name: 'short below but even less above',
      trigger: { top: 60, bottom: 92 },
      count: 10,
      upwards: false,
      maxHeight: 260,
    },
    {
      name: 'a list that fits below stays below',
      trigger: { top: 500, bottom: 532 },
      count: 2,
      upwards: false,
      maxHeight: 160,
    },
  ])('$name', ({ trigger, count, upwards, maxHeight }) => {
    expect(listPlacement(trigger, { top: 0, bottom: 700 }, count)).toEqual({ upwards, maxHeight });
  });
});

describe('settings select', () => {
  it('shows the chosen label, reports an enabled choice and closes; a disabled one does nothing', () => {
    const onChange = vi.fn();
    const options = [
      { value: 'a', label: '甲' },
      { value: 'b', label: '乙', disabled: true },
    ];
    show(<SettingsSelect label="选项" value="a" options={options} onChange={onChange} />);
    const trigger = screen.getByRole('button', { name: '选项' });
    expect(trigger.textContent).toContain('甲');
    fireEvent.click(trigger);
    fireEvent.click(screen.getByRole('option', { name: '乙' }));
    expect(onChange).not.toHaveBeenCalled();
    fireEvent.click(screen.getByRole('option', { name: '甲' }));
    expect(onChange).toHaveBeenCalledWith('a');
    expect(screen.queryByRole('listbox')).toBeNull();
  });

  it('shows the placeholder for a value it does not offer', () => {
    show(
      <SettingsSelect
        label="设备"
        value="gone"
        options={[{ value: 'default', label: '系统默认' }]}
        onChange={() => {}}
      />,
    );
    expect(screen.getByRole('button', { name: '设备' }).textContent).toContain('请选择');
  });
});

function PortField() {
  const field = useConfigTextField('network.proxy.port');
  return (
    <Input
      aria-label="端口"
      allowClear
      value={field.text}
      onChange={(event) => field.onChange(event.target.value)}
      onFocus={field.onFocus}
      onBlur={field.onBlur}
    />
  );
}

describe('text setting', () => {
  it('stores the typed text as text when it leaves, and nothing when unchanged', () => {
    const writes = fakeConfig({ 'network.proxy.port': 7890 });
    show(<PortField />);
    const field = screen.getByRole('textbox', { name: '端口' }) as HTMLInputElement;
    expect(field.value).toBe('7890');
    fireEvent.focus(field);
    fireEvent.blur(field);
    expect(writes).toEqual([]);
    fireEvent.focus(field);
    fireEvent.change(field, { target: { value: '8080' } });
    fireEvent.blur(field);
    expect(writes).toEqual([{ 'network.proxy.port': '8080' }]);
  });

  it('stores the cleared text when the field was cleared without being clicked into', () => {
    const writes = fakeConfig({ 'network.proxy.port': '7890' });
    show(<PortField />);
    const field = screen.getByRole('textbox', { name: '端口' }) as HTMLInputElement;
    fireEvent.click(screen.getByRole('button', { name: '清空' }));
    expect(field.value).toBe('');
    act(() => field.blur());
    expect(writes).toEqual([{ 'network.proxy.port': '' }]);
  });
});

describe('secret setting', () => {
  it('never puts the stored secret into the page, and replaces or clears it', async () => {
    const writes = fakeConfig({ 'network.proxy.password': 'hunter2-secret' });
    const { container } = show(
      <SecretInput configKey="network.proxy.password" label="密码" placeholder="密码" />,
    );
    const field = container.querySelector('input') as HTMLInputElement;
    expect(field.value).toBe('');
    expect(field.type).toBe('password');
    expect(container.innerHTML).not.toContain('hunter2-secret');
    expect(field.placeholder).toContain('已保存');
    fireEvent.change(field, { target: { value: 'new-one' } });
    fireEvent.blur(field);
    expect(field.value).toBe('');
    await act(async () => fireEvent.click(screen.getByRole('button', { name: '清除' })));
    expect(writes).toEqual([{ 'network.proxy.password': 'new-one' }, { 'network.proxy.password': '' }]);
  });

  it('a field left empty stores nothing', () => {
    const writes = fakeConfig({});
    const { container } = show(
      <SecretInput configKey="network.proxy.password" label="密码" placeholder="密码" />,
    );
    const field = container.querySelector('input') as HTMLInputElement;
    fireEvent.focus(field);
    fireEvent.blur(field);
    expect(writes).toEqual([]);
    expect(screen.queryByRole('button', { name: '清除' })).toBeNull();
  });
});
