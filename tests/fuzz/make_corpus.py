#!/usr/bin/env python3
"""Writes the hand-made seeds of the fuzz corpora: the hostile cases the readers were mended for,
in the framework's binary XML wrapper where the reader expects it. The real files (factory
presets, a saved state) are copied in by tools/run-fuzzers.sh --refresh-corpus; this script only
adds to corpus/<target>/ and never deletes."""
import os
import struct

here = os.path.dirname(os.path.abspath(__file__))
HEADER = '<?xml version="1.0" encoding="UTF-8"?>'


def wrap(text):
    data = text.encode('utf-8') + b'\0'
    return b'VC2!' + struct.pack('<I', len(data)) + data


def wrap_bytes(data):
    data = data + b'\0'
    return b'VC2!' + struct.pack('<I', len(data)) + data


def put(target, name, data):
    folder = os.path.join(here, 'corpus', target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), 'wb') as f:
        f.write(data if isinstance(data, bytes) else data.encode('utf-8'))


def nested(open_tag, close_tag, n):
    return open_tag * n + close_tag * n


entity = '<!DOCTYPE ZEFT [<!ENTITY a "x&a;">]>'
laughs = '<!DOCTYPE ZEFT [<!ENTITY l0 "lol">' + ''.join(
    '<!ENTITY l%d "&l%d;&l%d;">' % (i, i - 1, i - 1) for i in range(1, 12)) + ']>'
values = ''.join('<PARAM id="vt_zeft_%s" value="%s"/>' % (i, v) for i, v in [
    ('mix_s', 'nan'), ('input_s', 'inf'), ('output_s', '-inf'), ('holdrate_s', '1e39'),
    ('segment_s', '-1e39'), ('model_s', '3.4028234663852886e38'), ('bits_s', '-0'), ('rate_s', '1e-320'),
    ('multiply_s', '99'), ('hold_s', '-5'), ('bypass_s', '0x10')])

# Plug-in state: the root is the state tree's type; PARAM children; the loaded preset by bank key.
state = [
    ('entity', wrap(HEADER + entity + '<ZEFT v="&a;"><PARAM id="vt_zeft_mix_s" value="77"/></ZEFT>')),
    ('laughs', wrap(HEADER + laughs + '<ZEFT v="&l11;"/>')),
    ('doctype-only', wrap(HEADER + '<!DOCTYPE ZEFT><ZEFT><PARAM id="vt_zeft_mix_s" value="77"/></ZEFT>')),
    ('deep', wrap(HEADER + '<ZEFT>' + nested('<a>', '</a>', 200) + '</ZEFT>')),
    ('underscore-nesting', wrap(HEADER + '<ZEFT>' + '<_>' * 3000 + '</ZEFT>')),
    ('values', wrap(HEADER + '<ZEFT zeftfmt="2">' + values + '</ZEFT>')),
    ('other-tags', wrap(HEADER + '<ZEFT><SLIDER id="vt_zeft_mix_s" value="1e9"/><ABSlots><A/></ABSlots>'
                        '<PARAM id="vt_zeft_mix_s" value="50"/></ZEFT>')),
    ('outside-bank', wrap(HEADER + '<ZEFT zeft_loadedname="x" zeft_loadedpath="../../../etc/passwd" '
                          'zeft_loadedmtime="99999999999999999999"/>')),
    ('absolute-key', wrap(HEADER + '<ZEFT zeft_loadedname="x" zeft_loadedpath="/etc/passwd"/>')),
    ('home-key', wrap(HEADER + '<ZEFT zeft_loadedname="x" zeft_loadedpath="~/.bashrc"/>')),
    ('dotdot-inside', wrap(HEADER + '<ZEFT zeft_loadedpath="a/../../x.ZEFTPreset"/>')),
    ('bad-length', b'VC2!\xff\xff\xff\x7f<ZEFT/>\0'),
    # Text the writer would turn into references no reader takes, and text that grows when escaped.
    ('surrogate', wrap_bytes(b'<ZEFT other="a\xed\xa0\x80"><PARAM id="vt_zeft_mix_s" value="40"/></ZEFT>')),
    ('beyond-unicode', wrap_bytes(b'<ZEFT zeft_loadedname="a\xf4\x90\x80\x80"/>')),
    ('long-foreign', wrap(HEADER + '<ZEFT zeft_loadedname="x" other="' + '\u00e9' * 30000 + '"/>')),
    ('lower-case-root', wrap(HEADER + '<zeft><PARAM id="vt_zeft_mix_s" value="40"/></zeft>')),
    ('width-nan', wrap(HEADER + '<ZEFT vt_zeft_wwidth="nan"/>')),
    ('short', b'VC2!'),
    ('plain-xml', (HEADER + '<ZEFT/>').encode()),
]

preset = [
    ('entity.ZEFTPreset', wrap(HEADER + entity + '<ZEFT v="&a;"/>')),
    ('laughs.ZEFTPreset', wrap(HEADER + laughs + '<ZEFT fmt="&l11;"/>')),
    ('deep.ZEFTPreset', wrap(HEADER + '<ZEFT>' + nested('<a>', '</a>', 64) + '</ZEFT>')),
    ('underscore-nesting.ZEFTPreset', wrap(HEADER + '<ZEFT>' + '<_>' * 3000 + '</ZEFT>')),
    ('values.ZEFTPreset', wrap(HEADER + '<ZEFT fmt="1e39">' + values +
                               '<EXTRA id="zeft_presettags" value=" a ,,#b, a"/>'
                               '<EXTRA id="zeft_presetnote" value="&#0;&#xD800;"/></ZEFT>')),
    ('lower-case.ZEFTPreset', wrap(HEADER + '<zeft fmt="-2147483649"><param id="vt_zeft_mix_s" value="0.25"/></zeft>')),
    ('aliases.ZEFTPreset', wrap(HEADER + '<ZEFT><PARAM id="mix" value="5"/><PARAM id="" value="1"/></ZEFT>')),
    ('bad-length.ZEFTPreset', b'VC2!\x00\x00\x00\x80<ZEFT/>\0'),
    ('plain-xml.ZEFTPreset', (HEADER + '<ZEFT fmt="1"/>').encode()),
    ('surrogate.ZEFTPreset', wrap_bytes(b'<ZEFT fmt="1"><EXTRA id="zeft_presetnote" value="a\xed\xa0\x80"/></ZEFT>')),
    ('foreign.ZEFTPreset', wrap(HEADER + '<ZEFT fmt="1"><PARAM id="vt_zeft_mix_s" value="0.1"/>'
                                '<EXTRA id="zeft_presetnote" value="Warm \u00e9 \u4f60 \U0001F3B9 &amp;"/>'
                                '<EXTRA id="zeft_presettags" value="\u00e9t\u00e9, pad"/></ZEFT>')),
]

settings = [
    ('written.settings', HEADER + '\n\n<PROPERTIES>\n  <VALUE name="tooltip_on" val="1"/>\n'
                         '  <VALUE name="favourites" val="Chip/One.ZEFTPreset&#10;Hold/Two.ZEFTPreset"/>\n'
                         '</PROPERTIES>\n'),
    ('framework-nested.settings', HEADER + '<PROPERTIES><VALUE name="window"><RECT x="1" y="2"/></VALUE>'
                                  '<VALUE val="no name"/><VALUE name="tooltip_on" val="99999999999"/></PROPERTIES>'),
    ('entity.settings', HEADER + '<!DOCTYPE P [<!ENTITY a "x&a;">]><PROPERTIES>'
                        '<VALUE name="tooltip_on" val="&a;"/></PROPERTIES>'),
    ('laughs.settings', HEADER + laughs.replace('ZEFT', 'PROPERTIES') +
                        '<PROPERTIES><VALUE name="favourites" val="&l11;"/></PROPERTIES>'),
    ('deep.settings', HEADER + '<PROPERTIES><VALUE name="x">' + nested('<a>', '</a>', 2000) + '</VALUE></PROPERTIES>'),
    ('underscore-nesting.settings', HEADER + '<PROPERTIES>' + '<_>' * 3000 + '</PROPERTIES>'),
    ('values.settings', HEADER + '<PROPERTIES><VALUE name="tooltip_on" val="nan"/><VALUE name="a" val="inf"/>'
                        '<VALUE name="b" val="1e39"/><VALUE name="c" val="&#0;"/></PROPERTIES>'),
    ('favourites-outside-bank.settings', HEADER + '<PROPERTIES><VALUE name="favourites" '
                                         'val="../../etc/passwd&#10;/etc/shadow&#10;~/.bashrc&#10;a/../../x"/></PROPERTIES>'),
    ('wrong-root.settings', HEADER + '<SETTINGS><VALUE name="tooltip_on" val="1"/></SETTINGS>'),
    ('comment.settings', HEADER + '\n<PROPERTIES>\n  <!-- mine -->\n  <VALUE name="favourites" val="a.ZEFTPreset"/>\n'
                         '  <VALUE name="Favourites" val="another key"/>\n</PROPERTIES>\n'),
    ('surrogate.settings', b'<PROPERTIES><VALUE name="favourites" val="\xed\xa0\x80"/></PROPERTIES>'),
    # Damage inside the stars: cut short, a quote and a zero byte written into a line.
    ('stars-cut.settings', HEADER + '\n\n<PROPERTIES>\n  <VALUE name="favourites" val="Pads/Warm.ZEFTPreset&#10;'
                           'Caf&#233;/Cr&#232;me.ZEFTPreset&#10;Drums/Kick &amp; Sn'),
    ('stars-quote.settings', HEADER + '<PROPERTIES><VALUE name="favourites" val="a.ZEFTPreset&#10;b"b.ZEFTPreset'
                             '&#10;c.ZEFTPreset"/><VALUE name="tooltip_on" val="1"/></PROPERTIES>'),
    ('stars-zero.settings', HEADER.encode() + b'<PROPERTIES><VALUE name="favourites" val="a.ZEFTPreset&#10;b\0b'
                            b'&#10;c.ZEFTPreset"/><VALUE name="tooltip_on" val="1"/></PROPERTIES>'),
    # Read as stars (after two bytes that choose where the saved file is cut).
    ('stars-lines.settings', b'\x90\x01' + ('Pads/Warm Pad.ZEFTPreset\nCaf\u00e9 & "Co" <1>.ZEFTPreset\n'
                             '\tTab\x01.ZEFTPreset\r\na.ZEFTPreset\n\na.ZEFTPreset\n\U0001F600.ZEFTPreset').encode()),
]

search = [
    ('ascii', 'Warm Tape #lofi\0Warm tape saturation\0lofi\0vintage'),
    ('latin', 'ÆSIR Größe Œuvre ñandú\0aesir grosse oeuvre nandu\0#ÆØ'),
    ('scripts', 'ΣΊΣΥΦΟΣ Ѐлка ԱԲԳ Ḁḁ ＡＢＣ Ǆ\0сизиф'),
    ('punctuation', '‘quoted’ “double” – dash − minus\u00a0nbsp\u202fthin'),
    ('tokens', '  \t#\r\n# ## #a\0\0'),
    ('paths', 'Chip/Ten.ZEFTPreset\0Chip/9.ZEFTPreset\0chip/010.ZEFTPreset\0Chip\0Chip/a/b'),
    ('numbers', 'a1\0a01\0a001\0a0\0a00\0a-1\0a1.5\0a99999999999999999999'),
    ('astral', '\U0001F600 \U00010400\U00010428\0\U0001F600'),
]

def tagged(tags, note, params=''):
    return wrap(HEADER + '<ZEFT fmt="1">' + params + '<EXTRA id="zeft_presettags" value="%s"/>'
                '<EXTRA id="zeft_presetnote" value="%s"/></ZEFT>' % (tags, note))


# Bank search: a query line, a folder-name line, a file-name line, then the file's bytes. Names
# keep raw bytes, as a file system does.
bank = [
    ('tagged', b'warm #lofi\nChip\nWarm Tape\n' + tagged('Lofi, Warm', 'Tape hiss', '<PARAM id="vt_zeft_mix_s" value="50"/>')),
    ('accents', 'größe #æ\nÆsir Ordner\nÆSIR Größe\n'.encode() + tagged('Æther, ñandú', 'Œuvre – “quoted”')),
    ('invalid-names', b'x\n\xff\xfe\xc3\n\xc3\x28 \xe2\x82\n' + tagged('a', 'b')),
    ('hidden-folder', b'#\n.hidden\nSecret\n' + tagged('x', '')),
    ('temp-name', b'\n\nName_temp0f\n' + tagged('x', '')),
    ('unreadable', b'steady\nBroken\nbroken\nVC2!\xff\xff\xff\x7f<ZEFT/>\0'),
    ('many-tags', b'# ## #d #\n\nMany Tags\n' + tagged(','.join('t%d' % i for i in range(14)), 'n')),
    ('same-folder', b'dark\nSteady\nOther\n' + tagged('Dark', 'x')),
    ('no-lines', b'only a query'),
    # A folder name whose bytes decode to fewer than they are: a string made of it overran its buffer.
    ('folder-overrun', b'inside\nGr' + b'\xe0\x95n' * 8 + b'\nInside\n' + tagged('x', 'y')),
]
for name, data in bank:
    put('fuzz_bank_search', name, data)

for name, data in state:
    put('fuzz_plugin_state', name, data)
for name, data in preset:
    put('fuzz_preset_file', name, data)
for name, data in settings:
    put('fuzz_global_settings', name, data)
for name, data in search:
    put('fuzz_search_folding', name, data)
