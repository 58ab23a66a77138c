// The tabs of the settings page in their order, each with the view it shows. A feature that brings
// its own section replaces its entry's view here.
import type { ComponentType, ReactNode } from 'react';
import {
  Archive,
  Download,
  Globe,
  Info,
  Keyboard,
  Mic2,
  Palette,
  Play,
  Puzzle,
  Settings2,
} from 'lucide-react';
import { DownloadSettingsSection } from '@web/renderer/features/downloads';
import { AboutSettingsSection } from './about-section';
import { BackupSettingsSection } from './backup-section';
import { CustomizeSettingsSection } from './customize-section';
import { GeneralSettingsSection } from './general-section';
import { LyricSettingsSection } from './lyric-section';
import { NetworkSettingsSection } from './network-section';
import { PlaybackSettingsSection } from './playback-section';
import { RadioSettingsCard } from './radio-card';
import { PluginSettingsSection } from './plugin-section';
import { ShortcutSettingsSection } from './shortcut-section';

export type SettingsSectionKey =
  | 'general'
  | 'playback'
  | 'download'
  | 'lyrics'
  | 'plugins'
  | 'shortcuts'
  | 'network'
  | 'customize'
  | 'backup'
  | 'about';

export interface SettingsSectionEntry {
  key: SettingsSectionKey;
  icon: ReactNode;
  View: ComponentType;
}

// The radio's preferences follow the player's own.
const PlaybackSlot = () => (
  <>
    <PlaybackSettingsSection />
    <RadioSettingsCard />
  </>
);

export const SETTINGS_SECTIONS: readonly SettingsSectionEntry[] = [
  { key: 'general', icon: <Settings2 />, View: GeneralSettingsSection },
  { key: 'playback', icon: <Play />, View: PlaybackSlot },
  { key: 'download', icon: <Download />, View: DownloadSettingsSection },
  { key: 'lyrics', icon: <Mic2 />, View: LyricSettingsSection },
  { key: 'plugins', icon: <Puzzle />, View: PluginSettingsSection },
  { key: 'shortcuts', icon: <Keyboard />, View: ShortcutSettingsSection },
  { key: 'network', icon: <Globe />, View: NetworkSettingsSection },
  { key: 'customize', icon: <Palette />, View: CustomizeSettingsSection },
  { key: 'backup', icon: <Archive />, View: BackupSettingsSection },
  { key: 'about', icon: <Info />, View: AboutSettingsSection },
];
