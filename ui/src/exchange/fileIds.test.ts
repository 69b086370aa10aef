import { createHash } from 'node:crypto';
import { describe, expect, it } from 'vitest';
import { fileIdToLibraryId, uuidV5 } from './fileIds';
import { sha1 } from './sha1';

describe('file ids', () => {
  it('hashes like SHA-1 at every padding boundary', () => {
    for (const length of [0, 1, 55, 56, 63, 64, 65, 119, 120, 1000]) {
      const bytes = Uint8Array.from({ length }, (_, i) => (i * 31 + length) & 0xff);
      expect(Buffer.from(sha1(bytes)).toString('hex')).toBe(createHash('sha1').update(bytes).digest('hex'));
    }
  });

  it('makes the standard name-based UUIDs', () => {
    // RFC 4122 namespaces; values as Python's uuid.uuid5 gives them.
    expect(uuidV5('6ba7b810-9dad-11d1-80b4-00c04fd430c8', 'www.example.com')).toBe(
      '2ed6657d-e927-568b-95e1-2665a8aea6a2',
    );
    expect(uuidV5('6ba7b811-9dad-11d1-80b4-00c04fd430c8', 'ünïcode 🎁')).toBe(
      '4aa7a414-183c-546b-8bc1-def721c9f439',
    );
  });

  it.each([
    ['vespra', 'AAAAAAAA-bbbb-4CCC-8ddd-EEEEEEEEEEEE', 'aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee'],
    ['vespra', '9a7c3e10-5b2d-4f6e-8a31-000000000101', '9a7c3e10-5b2d-4f6e-8a31-000000000101'],
    ['vespra', undefined, null],
    ['vespra', '', null],
    ['markdown', 'md:work', null],
    ['stashel', 'stashel:root', null],
    ['vespra', 'stashel:root', 'name-based'],
    ['stashel', 'md:x', 'name-based'],
    ['vespra', 'aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeee', 'name-based'],
  ] as const)('%s id %j → %j', (source, id, expected) => {
    const mapped = fileIdToLibraryId(source, id);
    if (expected === 'name-based') {
      expect(mapped).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-5[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
      expect(fileIdToLibraryId(source, id)).toBe(mapped);
    } else {
      expect(mapped).toBe(expected);
    }
  });
});
