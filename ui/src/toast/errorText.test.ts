import { describe, expect, it } from 'vitest';
import { errorText } from './errorText';

const circular: Record<string, unknown> = { a: 1 };
circular.self = circular;

describe('errorText', () => {
  it.each([
    { name: 'a native sentence', value: 'The library isn\'t open yet.', want: "The library isn't open yet." },
    { name: 'an empty text', value: '', want: '' },
    { name: 'an error object', value: new TypeError('bad type'), want: 'bad type' },
    { name: 'a plain object', value: { code: 1 }, want: '{"code":1}' },
    { name: 'a number', value: 42, want: '42' },
    { name: 'null', value: null, want: 'null' },
    { name: 'undefined', value: undefined, want: 'undefined' },
    { name: 'a circular object', value: circular, want: '[object Object]' },
    { name: 'a BigInt', value: 10n, want: '10' },
    { name: 'an object with no prototype', value: Object.create(null), want: '{}' },
  ])('$name', ({ value, want }) => {
    expect(errorText(value)).toBe(want);
  });
});
