#!/usr/bin/env python3
"""Writes core/text/TextTables.h, the character data behind search folding and the natural order of
bank paths, and tests/core/text/TextTableCases.h, the cases its test checks them against.

The plug-in shares its host's process and must never depend on the host's locale, so the C
library's character functions (towlower, towupper, iswalnum, iswspace) cannot be asked at run
time: in the "C" locale, where most hosts leave them, they know ASCII only. These tables freeze
what they answer in glibc's C.UTF-8 locale instead, and add the canonical composition data
(combining classes, primary composites and the decompositions composition never gives back) of
Python's unicodedata, which the C library lacks.
Run it again only to move to a newer Unicode version; it checks that glibc and Python agree on
the version it was written for.

    python3 tools/make_text_tables.py
"""
import ctypes
import os
import random
import sys
import unicodedata

UNICODE_VERSION = '14.0.0'
LC_ALL = 6
MAX = 0x110000

here = os.path.dirname(os.path.abspath(__file__))
root = os.path.dirname(here)


def libc_functions():
    libc = ctypes.CDLL('libc.so.6')
    libc.setlocale.restype = ctypes.c_char_p
    if libc.setlocale(LC_ALL, b'C.UTF-8') is None:
        sys.exit('the C.UTF-8 locale is missing')
    for name in ('towlower', 'towupper'):
        getattr(libc, name).restype = ctypes.c_uint32
        getattr(libc, name).argtypes = [ctypes.c_uint32]
    for name in ('iswalnum', 'iswspace'):
        getattr(libc, name).restype = ctypes.c_int
        getattr(libc, name).argtypes = [ctypes.c_uint32]
    return libc


def case_runs(mapping):
    """(first, last, delta, stride) runs: every stride-th code point from first to last maps to
    itself + delta."""
    runs = []
    for c in sorted(mapping):
        delta = mapping[c] - c
        if runs:
            first, last, d, stride = runs[-1]
            if d == delta and (c - last) == stride:
                runs[-1] = (first, c, d, stride)
                continue
            if d == delta and first == last and c - last == 2:
                runs[-1] = (first, c, d, 2)
                continue
        runs.append((c, c, delta, 1))
    return runs


def ranges(predicate, limit=MAX):
    out = []
    start = None
    for c in range(limit + 1):
        inside = c < limit and predicate(c)
        if inside and start is None:
            start = c
        elif not inside and start is not None:
            out.append((start, c - 1))
            start = None
    return out


def class_ranges():
    out = []
    for c in range(MAX):
        k = unicodedata.combining(chr(c))
        if k == 0:
            continue
        if out and out[-1][1] == c - 1 and out[-1][2] == k:
            out[-1] = (out[-1][0], c, k)
        else:
            out.append((c, c, k))
    return out


def is_surrogate(c):
    return 0xD800 <= c <= 0xDFFF


def primary_composites():
    """(first, second, composite) for every character that canonical composition produces from a
    pair; Hangul syllables are composed by arithmetic instead."""
    pairs = []
    for c in range(MAX):
        if is_surrogate(c):
            continue
        d = unicodedata.decomposition(chr(c))
        if not d or d.startswith('<'):
            continue
        parts = [int(x, 16) for x in d.split()]
        if len(parts) != 2:
            continue
        if unicodedata.normalize('NFC', chr(parts[0]) + chr(parts[1])) == chr(c):
            pairs.append((parts[0], parts[1], c))
    return sorted(pairs)


def other_decompositions():
    """(character, first, second) for every canonical decomposition that composition does not give
    back: singletons (the Angstrom sign, the CJK compatibility ideographs; second is 0), composites
    left out of composition and decompositions that start with a mark. Text composed to NFC holds
    none of these characters."""
    composed = {c for _, _, c in primary_composites()}
    out = []
    for c in range(MAX):
        if is_surrogate(c) or c in composed:
            continue
        d = unicodedata.decomposition(chr(c))
        if not d or d.startswith('<'):
            continue
        parts = [int(x, 16) for x in d.split()]
        if len(parts) > 2:
            sys.exit('U+%04X has a canonical decomposition of more than two characters' % c)
        out.append((c, parts[0], parts[1] if len(parts) == 2 else 0))
    return out


def hex_rows(items, fmt, per_line):
    lines = []
    for i in range(0, len(items), per_line):
        lines.append('    ' + ' '.join(fmt(x) for x in items[i:i + per_line]))
    return '\n'.join(lines)


def main():
    if unicodedata.unidata_version != UNICODE_VERSION:
        sys.exit('Python has Unicode %s; these tables are written for %s' % (unicodedata.unidata_version, UNICODE_VERSION))
    libc = libc_functions()

    lower = {c: libc.towlower(c) for c in range(0x10000) if not is_surrogate(c) and libc.towlower(c) != c}
    upper = {c: libc.towupper(c) for c in range(MAX) if not is_surrogate(c) and libc.towupper(c) != c}
    alnum = ranges(lambda c: not is_surrogate(c) and libc.iswalnum(c) != 0)
    spaces = [c for c in range(MAX) if not is_surrogate(c) and libc.iswspace(c) != 0]

    # glibc's tables and Python's must describe the same Unicode: spot checks of letters that came
    # with the last versions.
    if libc.towlower(0x2C2F) != 0x2C5F or libc.towlower(0xA7C0) != 0xA7C1:
        sys.exit('glibc does not have the case data of Unicode %s' % UNICODE_VERSION)

    classes = class_ranges()
    composites = primary_composites()
    others = other_decompositions()

    # Composition's quick test: a text changes only where it holds a mark, a character that
    # composes with the one before it, or one of these; below U+0300 there are none of them.
    changed_alone = [c for c in range(MAX) if not is_surrogate(c) and unicodedata.normalize('NFC', chr(c)) != chr(c)]
    if changed_alone != [c for c, _, _ in others] or others[0][0] < 0x300:
        sys.exit('the characters composition changes on their own are not the other decompositions')

    # What the composition code relies on: a character that composes as the second of a pair
    # either has a combining class, or is one of the few class-0 characters that only follow
    # Hangul jamo and Brahmic vowels, which folding never changes.
    class_zero_seconds = sorted({s for _, s, _ in composites if unicodedata.combining(chr(s)) == 0})
    for f, s, c in composites:
        if s in class_zero_seconds:
            for x in (f, c):
                if x in lower or 0xC0 <= x <= 0x24F:
                    sys.exit('U+%04X composes after a character that folding changes' % s)

    # The lookups skip the characters below these.
    if min(s for _, s, _ in composites) < 0x300 or min(c for _, _, c in composites) < 0xC0:
        sys.exit('a composite or a second character below the range the lookups skip')

    # Folding lower-cases every character but never a combining mark, so a folded letter keeps the
    # accents that did not compose into it.
    for c in lower:
        if unicodedata.combining(chr(c)):
            sys.exit('the combining mark U+%04X has a lower case' % c)

    out = []
    w = out.append
    w('// Generated by tools/make_text_tables.py from glibc\'s C.UTF-8 locale and Python\'s unicodedata')
    w('// (Unicode %s). Do not edit: run the script again.' % UNICODE_VERSION)
    w('#pragma once')
    w('')
    w('#include <cstdint>')
    w('')
    w('namespace texttables')
    w('{')
    w('// Case mappings as runs: every stride-th code point from first to last maps to itself + delta.')
    w('struct CaseRun { std::uint32_t first, last; std::int32_t delta; std::uint32_t stride; };')
    w('struct Range { std::uint32_t first, last; };')
    w('struct ClassRange { std::uint32_t first, last; std::uint8_t combiningClass; };')
    w('struct Composite { std::uint32_t first, second, composite; };')
    w('struct Mapping { std::uint32_t character, first, second; };')
    w('')
    w('// towlower in C.UTF-8, for the Basic Multilingual Plane.')
    runs = case_runs(lower)
    w('constexpr CaseRun lowerCase[] = {')
    w(hex_rows(runs, lambda r: '{ 0x%X, 0x%X, %d, %d },' % r, 3))
    w('};')
    w('')
    w('// towupper in C.UTF-8.')
    runs = case_runs(upper)
    w('constexpr CaseRun upperCase[] = {')
    w(hex_rows(runs, lambda r: '{ 0x%X, 0x%X, %d, %d },' % r, 3))
    w('};')
    w('')
    w('// iswalnum in C.UTF-8: letters and digits of every script.')
    w('constexpr Range letterOrDigit[] = {')
    w(hex_rows(alnum, lambda r: '{ 0x%X, 0x%X },' % r, 5))
    w('};')
    w('')
    w('// iswspace in C.UTF-8 (the no-break spaces are not among them).')
    w('constexpr std::uint32_t whitespace[] = {')
    w(hex_rows(spaces, lambda c: '0x%X,' % c, 10))
    w('};')
    w('')
    w('// Canonical combining classes other than 0.')
    w('constexpr ClassRange combiningClasses[] = {')
    w(hex_rows(classes, lambda r: '{ 0x%X, 0x%X, %d },' % r, 4))
    w('};')
    w('')
    w('// Primary composites, by first and second character: what canonical composition makes of a')
    w('// pair (Hangul syllables aside). Read backwards they are the canonical decompositions too.')
    w('constexpr Composite composites[] = {')
    w(hex_rows(composites, lambda r: '{ 0x%X, 0x%X, 0x%X },' % r, 4))
    w('};')
    w('')
    w('// The canonical decompositions that composition never gives back, by character: singletons')
    w('// (second 0), composites left out of composition, and decompositions that start with a mark.')
    w('constexpr Mapping otherDecompositions[] = {')
    w(hex_rows(others, lambda r: '{ 0x%X, 0x%X, 0x%X },' % r, 4))
    w('};')
    w('')
    w('// The characters with combining class 0 that compose with the character before them.')
    w('constexpr std::uint32_t classZeroSeconds[] = {')
    w(hex_rows(class_zero_seconds, lambda c: '0x%X,' % c, 10))
    w('};')
    w('} // namespace texttables')
    with open(os.path.join(root, 'core', 'text', 'TextTables.h'), 'w') as f:
        f.write('\n'.join(out) + '\n')

    # The test's cases: every character of the Basic Multilingual Plane that canonical
    # decomposition changes and composition gives back, beside its decomposed form (of the 11,172
    # Hangul syllables, composed by arithmetic, every 97th); and Python's answers for texts whose
    # accents arrive out of order, around and on top of composed letters.
    cases = []
    for c in range(0x10000):
        if is_surrogate(c) or (0xAC00 <= c <= 0xD7A3 and (c - 0xAC00) % 97 != 0):
            continue
        ch = chr(c)
        nfd = unicodedata.normalize('NFD', ch)
        if nfd != ch and unicodedata.normalize('NFC', nfd) == ch:
            cases.append((ch, nfd))
    mixed = [
        'e\u0301\u0323', '\u00e9\u0323', 'e\u0323\u0301', '\u1eb9\u0302', 'a\u030a\u0301', '\u00c5\u0301',
        'o\u0308\u0304', 'u\u0308\u030c', '\u03b1\u0313\u0301\u0345', '\u0430\u0306', '\u0418\u0306',
        '\u304b\u3099', '\u30cf\u309a', '\u1100\u1161', '\u1100\u1161\u11a8', '\uac00\u11a8',
        'A\u0328\u0301\u0307', 'q\u0301', 'e\u0301\u0301', '\u0301e', 'a\u0335\u0301',
        '\u0b47\u0b3e', '\u0dd9\u0dcf\u0dca',
    ]
    for text in mixed:
        cases.append((unicodedata.normalize('NFC', text), text))

    # Texts and their composed form: every character that composition changes on its own, texts
    # with those among letters, marks and Hangul jamo, and random texts drawn from characters
    # that compose, block, reorder or decompose in every way the standard knows.
    compositions = [(chr(c), unicodedata.normalize('NFC', chr(c))) for c, _, _ in others]
    hard = [
        '\u212b\u0301', 'u\u0344', 'e\u0340', '\u2126\u0301', '\u0958\u0301', '\u0f73\u0f72\u0f71',
        '\ufb2c\u05b0', '\u1f71\u0345', '\u0387\u0301', '\uf900\u0301', '\U0001d15e\U0001d165',
        '\U0002f800', 'a\u0f73\u0301', '\u0301\u212b', '\u0344', 'Cafe\u0301 \u2126\u0308',
    ]
    alphabet = [
        'a', 'e', 'u', 'o', 'A', 'E', 'O', 's', ' ', '1', '<', '\u00e9', '\u00c5', '\u1eb9', '\u212b', '\u2126',
        '\u1f71', '\u0340', '\u0341', '\u0343', '\u0344', '\u0374', '\u037e', '\u0387', '\u0958', '\u0915',
        '\u093c', '\uf900', '\u8c48', '\U0002f800', '\U0001d15e', '\U0001d157', '\U0001d165', '\u0300', '\u0301',
        '\u0302', '\u0308', '\u0323', '\u0327', '\u0328', '\u030a', '\u0313', '\u0335', '\u0338', '\u0345',
        '\u03b1', '\u03a9', '\u0f71', '\u0f72', '\u0f73', '\u0f80', '\u0f81', '\u0fb2', '\u1100', '\u1161',
        '\u11a8', '\uac00', '\uac01', '\u0b47', '\u0b3e', '\u0b57', '\u0dd9', '\u0dcf', '\u0dca', '\u05e9',
        '\u05bc', '\u05c1', '\u05c2', '\ufb2c', '\u304b', '\u3099', '\u1e0a', '\u226e',
    ]
    draw = random.Random(3)
    for _ in range(2000):
        hard.append(''.join(draw.choice(alphabet) for _ in range(draw.randint(1, 8))))
    seen = set()
    for text in hard:
        if text not in seen:
            seen.add(text)
            compositions.append((text, unicodedata.normalize('NFC', text)))

    def c_string(s):
        return '"' + ''.join('\\x%02x' % b for b in s.encode('utf-8')) + '"'

    out = []
    w = out.append
    w('// Generated by tools/make_text_tables.py from Python\'s unicodedata (Unicode %s). Do not edit.' % UNICODE_VERSION)
    w('#pragma once')
    w('')
    w('namespace texttablecases')
    w('{')
    w('// A text in composed form (NFC) and a canonically equivalent one.')
    w('struct Equivalent { const char* composed; const char* other; };')
    w('constexpr Equivalent equivalents[] = {')
    for composed, other in cases:
        w('    { %s, %s },' % (c_string(composed), c_string(other)))
    w('};')
    w('')
    w('// A text and its composed form (NFC), for the texts that search folding keeps apart.')
    w('struct Composition { const char* text; const char* composed; };')
    w('constexpr Composition compositions[] = {')
    for text, composed in compositions:
        w('    { %s, %s },' % (c_string(text), c_string(composed)))
    w('};')
    w('} // namespace texttablecases')
    with open(os.path.join(root, 'tests', 'core', 'text', 'TextTableCases.h'), 'w') as f:
        f.write('\n'.join(out) + '\n')

    print('lower %d runs, upper %d runs, %d letter-or-digit ranges, %d spaces, %d class ranges, %d composites, '
          '%d other decompositions, %d cases, %d compositions'
          % (len(case_runs(lower)), len(case_runs(upper)), len(alnum), len(spaces), len(classes), len(composites),
             len(others), len(cases), len(compositions)))


if __name__ == '__main__':
    main()
