// The page's reader of {{variable}} names. The editor's chips and the native
// extract_prompt_variables read placeholders differently, on purpose: keep the three apart.

const PLACEHOLDER = /\{\{([\s\S]*?)\}\}/g;

/** The distinct names between "{{" and the next "}}", untrimmed, in order of first appearance. */
export function scanTemplateVars(text: string): string[] {
  const names = new Set<string>();
  for (const match of text.matchAll(PLACEHOLDER)) {
    if (match[1] !== '') names.add(match[1]);
  }
  return [...names];
}
