type ClassValue = string | false | null | undefined | 0;

// Joins the truthy class names with single blanks.
export function cx(...names: ClassValue[]): string {
  return names.filter(Boolean).join(' ');
}
