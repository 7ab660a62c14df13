#!/usr/bin/env python3
"""Builds the icon fonts KivoraLine.ttf and KivoraFill.ttf.

The glyph outlines come from the Material icon font that Debian packages
(fonts-material-design-icons-iconfont, Apache 2.0); kivora_icons.py decides
which symbol sits at which code point. Also writes icon-manifest.json (code
point -> glyph name for both fonts, and the fill table) so that the client's
tests can check its own fill table against the fonts that were built.

usage: make_icon_fonts.py SOURCE.ttf CODEPOINTS.scss OUTDIR
"""
import json
import os
import re
import sys

from fontTools.fontBuilder import FontBuilder
from fontTools.pens.ttGlyphPen import TTGlyphPen
from fontTools.ttLib import TTFont

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import kivora_icons  # noqa: E402


def material_codepoints(scss_path):
    text = open(scss_path, encoding="utf-8").read()
    return {name: int(cp, 16) for name, cp in re.findall(r'"([a-z0-9_]+)": ([0-9a-f]+)', text)}


def build(source, names, family, glyphs, out_path):
    """glyphs: code point -> Material glyph name."""
    cmap = source.getBestCmap()
    glyph_set = source.getGlyphSet()
    hmtx = source["hmtx"]
    upm = source["head"].unitsPerEm
    order = [".notdef"]
    outlines = {".notdef": TTGlyphPen(None).glyph()}
    metrics = {".notdef": (upm, 0)}
    char_map = {}
    for cp, material in sorted(glyphs.items()):
        src_name = cmap.get(names[material])
        if src_name is None:
            raise SystemExit(f"{material} is not in {source.reader.file.name}")
        glyph_name = f"uni{cp:04X}"
        pen = TTGlyphPen(glyph_set)  # decomposes composite glyphs
        glyph_set[src_name].draw(pen)
        outlines[glyph_name] = pen.glyph()
        advance, _lsb = hmtx[src_name]
        outlines[glyph_name].recalcBounds(None)
        metrics[glyph_name] = (advance, getattr(outlines[glyph_name], "xMin", 0))
        order.append(glyph_name)
        char_map[cp] = glyph_name

    fb = FontBuilder(upm, isTTF=True)
    fb.setupGlyphOrder(order)
    fb.setupCharacterMap(char_map)
    fb.setupGlyf(outlines)
    fb.setupHorizontalMetrics(metrics)
    ascent = source["hhea"].ascent
    descent = source["hhea"].descent
    fb.setupHorizontalHeader(ascent=ascent, descent=descent)
    fb.setupNameTable({
        "familyName": family,
        "styleName": "Regular",
        "uniqueFontIdentifier": f"Kivora:{family}",
        "fullName": family,
        "psName": family,
        "version": "Version 1.0",
        "licenseDescription": "Glyph outlines derived from Material Icons by Google, Apache License 2.0",
    })
    fb.setupOS2(sTypoAscender=ascent, sTypoDescender=descent, usWinAscent=ascent,
                usWinDescent=abs(descent), achVendID="KIVO")
    fb.setupPost()
    fb.save(out_path)


def main():
    if len(sys.argv) != 4:
        raise SystemExit(__doc__)
    source_path, scss_path, out_dir = sys.argv[1:]
    os.makedirs(out_dir, exist_ok=True)
    names = material_codepoints(scss_path)
    line = {cp: glyph for cp, _sym, glyph, _fill in kivora_icons.LINE}
    fill = kivora_icons.fill_glyphs()
    build(TTFont(source_path), names, "KivoraLine", line, os.path.join(out_dir, "KivoraLine.ttf"))
    build(TTFont(source_path), names, "KivoraFill", fill, os.path.join(out_dir, "KivoraFill.ttf"))
    manifest = {
        "line": {f"{cp:04X}": glyph for cp, glyph in sorted(line.items())},
        "fill": {f"{cp:04X}": glyph for cp, glyph in sorted(fill.items())},
        "fillTable": {f"{a:04X}": f"{b:04X}" for a, b in sorted(kivora_icons.fill_table().items())},
    }
    with open(os.path.join(out_dir, "icon-manifest.json"), "w", encoding="utf-8") as f:
        json.dump(manifest, f, indent=1)


if __name__ == "__main__":
    main()
