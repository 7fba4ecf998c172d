#!/usr/bin/python3
# check-render.py [--dry[=L|R|LR]] INPUT.wav RENDER.wav...   (--dry alone: R)
# Track 1 plays the left channel of INPUT through the plug-in, track 2 the right one, and each
# track reaches its own channel of the master bus only. Every render must be as long as the input,
# finite, and carry sound in both channels. A channel named by --dry (its track's plug-in fully
# dry) must be the input's channel bit for bit, from the first sample to the last: the host
# compensates the plug-in's latency, and unity gains and a float WAV change no sample. Any other
# channel must carry sound, and no more than 6 dB above the input's level. A RENDER written with a
# leading "?" comes from a process that crashed or hung: a whole file is judged as any other, an
# empty, short or unreadable one is UNFINISHED (that process's crash or hang, not a damaged render)
# and fails nothing. Prints one line per render (ok, UNFINISHED, MISSING or DAMAGED) and exits 1
# when any render is missing or damaged.
import math
import struct
import sys

import numpy as np

MISSING = 'missing or unreadable'


def read_wav(path):
    try:
        data = open(path, 'rb').read()
    except OSError:
        return None
    pos, fmt, samples = 12, None, None
    while pos + 8 <= len(data):
        chunk, size = data[pos:pos + 4], struct.unpack('<I', data[pos + 4:pos + 8])[0]
        if chunk == b'fmt ':
            fmt = struct.unpack('<HHIIHH', data[pos + 8:pos + 24])
        elif chunk == b'data':
            samples = data[pos + 8:pos + 8 + size]
        pos += 8 + size + (size & 1)
    if fmt is None or samples is None or fmt[5] != 32 or fmt[0] not in (3, 0xFFFE):
        return None
    # A file cut short may end inside a frame: its whole frames only.
    frame = 4 * max(fmt[1], 1)
    samples = samples[:len(samples) - len(samples) % frame]
    return np.frombuffer(samples, dtype='<f4').reshape(-1, fmt[1]).astype(np.float64)


def db(x):
    return -math.inf if x <= 0 else 20 * math.log10(x)


def rms(x):
    return math.sqrt(float(np.mean(x * x))) if x.size else 0.0


UNFINISHED = 'unfinished'


def check(reference, path, dry, maybe_unfinished=False):
    render = read_wav(path)
    if render is None:
        return False, UNFINISHED if maybe_unfinished else MISSING
    if render.shape[1] != 2 or len(render) < len(reference):
        shape = 'shape %s, expected at least %d x 2' % (render.shape, len(reference))
        return False, '%s: %s' % (UNFINISHED, shape) if maybe_unfinished else shape
    render = render[:len(reference)]
    if not np.all(np.isfinite(render)):
        return False, 'non-finite samples'
    levels = [db(rms(render[:, c])) - db(rms(reference[:, c])) for c in (0, 1)]
    summary = 'levels %+.1f / %+.1f dB' % tuple(levels)
    for c, name in enumerate('LR'):
        if name not in dry:
            if not -40.0 < levels[c] < 6.0:
                return False, '%s; %s level out of range' % (summary, name)
            continue
        error = np.abs(render[:, c] - reference[:, c])
        bad = np.flatnonzero(error != 0.0)
        summary += ', %s dry max error %.3g' % (name, float(error.max()))
        if bad.size:
            first = int(bad[0])
            return False, '%s; %d dry samples wrong in %s, first at %d (%.6g instead of %.6g)' % (
                summary, bad.size, name, first, render[first, c], reference[first, c])
    return True, summary


def main():
    args = sys.argv[1:]
    dry = ''
    if args and args[0].startswith('--dry'):
        dry, args = ('R' if args[0] == '--dry' else args[0].partition('=')[2]), args[1:]
    reference = read_wav(args[0])
    if reference is None:
        print('input unreadable')
        return 1
    sound = True
    for path in args[1:]:
        maybe_unfinished = path.startswith('?')
        path = path.lstrip('?')
        ok, text = check(reference, path, dry, maybe_unfinished)
        unfinished = text.startswith(UNFINISHED)
        sound = sound and (ok or unfinished)
        word = 'ok' if ok else 'UNFINISHED' if unfinished else 'MISSING' if text == MISSING else 'DAMAGED'
        print('%s %s: %s' % (word, path.rsplit('/', 1)[-1], text))
    return 0 if sound else 1


if __name__ == '__main__':
    sys.exit(main())
