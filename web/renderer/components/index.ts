export { RequestStatus } from './request-status';
export { Button, type ButtonProps, type ButtonVariant, type ButtonSize } from './button';
export { Badge, type BadgeProps } from './badge';
export { Chip, type ChipProps } from './chip';
export { Input, type InputProps } from './input';
export { TabBar, type TabBarProps, type TabItem } from './tab-bar';
export { SPINNER_DELAY_MS, StatusPlaceholder, type StatusPlaceholderProps } from './status-placeholder';
export { CheckboxGroup, type CheckboxGroupProps, type CheckboxOption } from './checkbox-group';
export { ScrollArea, type ScrollAreaProps } from './scroll-area';
export { ExtLink, type ExtLinkProps, openInSystemBrowser } from './ext-link';
export { FeaturePlaceholder, type FeaturePlaceholderProps } from './feature-placeholder';
export { formatTime, pointerPercent } from './time-text';
export { SeekBar, type SeekBarProps, SEEK_RELEASE_HOLD_MS, progressPercent, seekSeconds } from './seek-bar';
export { ProgressBar, type ProgressBarProps, type ProgressBarVariant } from './progress-bar';
export { Artwork, type ArtworkProps, type ArtworkSize } from './artwork';
export { Marquee, type MarqueeProps, MARQUEE_GAP_PX, MARQUEE_SPEED_PX_PER_S } from './marquee';
export { FavoriteButton, type FavoriteButtonProps } from './favorite-button';
export { DownloadButton, type DownloadButtonProps } from './download-button';
export {
  DesktopLyric,
  REPEAT_MODE_TABLE,
  repeatModeRow,
  type RepeatModeName,
  type RepeatModeRow,
} from './playback-glyphs';
export {
  SettingsCard,
  SettingsRow,
  SettingsSelect,
  Toggle,
  RadioGroup,
  ColourPicker,
  COLOUR_SWATCHES,
  useConfigTextField,
  SecretInput,
  type SecretInputProps,
  storedText,
  listPlacement,
  type SettingsCardProps,
  type SettingsRowProps,
  type SettingsSelectProps,
  type SelectOption,
  type ToggleProps,
  type RadioGroupProps,
  type RadioOption,
  type ColourPickerProps,
  type ConfigTextField,
} from './settings';
