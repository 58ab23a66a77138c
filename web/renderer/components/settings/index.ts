import './settings.css';
// The widgets of the settings page, for every section wherever its feature lives.
export { SettingsCard, SettingsRow, type SettingsCardProps, type SettingsRowProps } from './card';
export { SettingsSelect, type SettingsSelectProps, type SelectOption } from './select';
export { listPlacement, LIST_MAX_HEIGHT, type Band, type Placement } from './select-placement';
export { Toggle, RadioGroup, type ToggleProps, type RadioGroupProps, type RadioOption } from './toggle';
export { ColourPicker, COLOUR_SWATCHES, type ColourPickerProps } from './colour-picker';
export { SecretInput, type SecretInputProps } from './secret-input';
export { useConfigTextField, storedText, type ConfigTextField } from './config-text-field';
