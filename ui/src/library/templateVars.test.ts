import { describe, expect, it } from 'vitest';
import { chipNames } from './editor/editorFields';
import { scanTemplateVars } from './templateVars';

describe('scanTemplateVars', () => {
  it.each<[string, string, string[]]>([
    ['empty braces and {{a}} twice', '{{}} {{a}} and {{a}}', ['a']],
    ['a name with spaces stays untrimmed', 'Hi {{ first name }}!', [' first name ']],
    ['a placeholder across a line break', 'x {{multi\nline}} y', ['multi\nline']],
    ['the shortest text up to the next "}}"', '{{a}}b}} {{c.d}} {{e-f}}', ['a', 'c.d', 'e-f']],
    ['an unclosed pair is no placeholder', 'text {{open', []],
    ['first-seen order', '{{b}} {{a}} {{b}}', ['b', 'a']],
  ])('%s', (_, text, names) => {
    expect(scanTemplateVars(text)).toEqual(names);
  });

  it('reads more than the editor chips, which take word characters only', () => {
    const text = '{{topic}} {{ spaced }} {{a.b}} {{x-y}} {{snake_case2}} {{topic}}';
    expect(scanTemplateVars(text)).toEqual(['topic', ' spaced ', 'a.b', 'x-y', 'snake_case2']);
    expect(chipNames(text)).toEqual(['topic', 'snake_case2']);
  });
});
