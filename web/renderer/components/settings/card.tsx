import type { ReactNode } from 'react';

export interface SettingsCardProps {
  title: ReactNode;
  subtitle?: ReactNode;
  /** Shown on the right of the header. */
  action?: ReactNode;
  /** Marks the card for the page's tests and styles ("general", "network", ...). */
  section?: string;
  children?: ReactNode;
}

/** A titled block of the settings page. */
export function SettingsCard({ title, subtitle, action, section, children }: SettingsCardProps) {
  return (
    <section className="p-setting__card" data-section={section}>
      <div className="p-setting__card-header">
        <div className="p-setting__card-heading">
          <h3 className="p-setting__card-title">{title}</h3>
          {subtitle && <p className="p-setting__card-subtitle">{subtitle}</p>}
        </div>
        {action && <div className="p-setting__card-header-action">{action}</div>}
      </div>
      <div className="p-setting__card-body">{children}</div>
    </section>
  );
}

export interface SettingsRowProps {
  label: ReactNode;
  description?: ReactNode;
  /** Identifies the row (its configuration key, usually). */
  name?: string;
  children?: ReactNode;
}

/** One setting: its label and description on the left, the control on the right. */
export function SettingsRow({ label, description, name, children }: SettingsRowProps) {
  return (
    <div className="p-setting__row" data-row={name}>
      <div className="p-setting__row-text">
        <div className="p-setting__row-label">{label}</div>
        {description && <div className="p-setting__row-description">{description}</div>}
      </div>
      <div className="p-setting__row-control">{children}</div>
    </div>
  );
}
