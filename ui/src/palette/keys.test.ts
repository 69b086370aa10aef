import { describe, expect, it } from 'vitest';
import { isShortcut, isTypingTarget } from './keys';

const key = (k: string, mods: Partial<KeyboardEvent> = {}) =>
  ({ key: k, ctrlKey: false, metaKey: false, altKey: false, shiftKey: false, target: null, ...mods }) as KeyboardEvent;

describe('isShortcut', () => {
  it.each([
    ['Ctrl+K', key('k', { ctrlKey: true }), 'k', false, true],
    ['Meta+K', key('K', { metaKey: true }), 'k', false, true],
    ['bare K', key('k'), 'k', false, false],
    ['Ctrl+Alt+K', key('k', { ctrlKey: true, altKey: true }), 'k', false, false],
    ['Ctrl+Shift+N asked without Shift', key('N', { ctrlKey: true, shiftKey: true }), 'n', false, false],
    ['Ctrl+Shift+N asked with Shift', key('N', { ctrlKey: true, shiftKey: true }), 'n', true, true],
    ['Ctrl+N asked with Shift', key('n', { ctrlKey: true }), 'n', true, false],
    ['Ctrl+Enter', key('Enter', { ctrlKey: true }), 'Enter', false, true],
  ])('%s', (_name, event, k, shift, expected) => {
    expect(isShortcut(event, k, shift)).toBe(expected);
  });
});

describe('isTypingTarget', () => {
  it.each([
    ['input', () => document.createElement('input'), true],
    ['textarea', () => document.createElement('textarea'), true],
    ['select', () => document.createElement('select'), true],
    ['button', () => document.createElement('button'), false],
    ['no target', () => null, false],
  ])('%s', (_name, make, expected) => {
    expect(isTypingTarget({ target: make() } as KeyboardEvent)).toBe(expected);
  });

  it('counts editable content', () => {
    const div = document.createElement('div');
    Object.defineProperty(div, 'isContentEditable', { value: true });
    expect(isTypingTarget({ target: div } as unknown as KeyboardEvent)).toBe(true);
  });
});
