"""Writes the text tests' small fonts into the folder given as the argument."""
import sys
from pathlib import Path

from fontTools.fontBuilder import FontBuilder
from fontTools.pens.t2CharStringPen import T2CharStringPen
from fontTools.pens.ttGlyphPen import TTGlyphPen
from fontTools.ttLib import TTCollection, newTable
from fontTools.ttLib.tables._k_e_r_n import KernTable_format_0

GLYPHS = [".notdef", "space", "A", "V", "f", "i"]
CMAP = {0x20: "space", 0x41: "A", 0x56: "V", 0x66: "f", 0x69: "i"}
ADVANCES = {".notdef": 500, "space": 250, "A": 600, "V": 620, "f": 300, "i": 280}


def box(pen, width):
    pen.moveTo((50, 0))
    pen.lineTo((50, 700))
    pen.lineTo((width - 50, 700))
    pen.lineTo((width - 50, 0))
    pen.closePath()


def truetype(family, style, kern=False):
    fb = FontBuilder(1000, isTTF=True)
    fb.setupGlyphOrder(GLYPHS)
    fb.setupCharacterMap(CMAP)
    glyphs = {}
    for name in GLYPHS:
        pen = TTGlyphPen(None)
        if name != "space":
            box(pen, ADVANCES[name])
        glyphs[name] = pen.glyph()
    fb.setupGlyf(glyphs)
    fb.setupHorizontalMetrics({name: (ADVANCES[name], 50) for name in GLYPHS})
    fb.setupHorizontalHeader(ascent=800, descent=-200)
    fb.setupNameTable({"familyName": family, "styleName": style})
    fb.setupOS2(sTypoAscender=800, usWinAscent=800, usWinDescent=200, sxHeight=500, xAvgCharWidth=480)
    fb.setupPost()
    if kern:
        table = newTable("kern")
        table.version = 0
        subtable = KernTable_format_0()
        subtable.version = 0
        subtable.coverage = 1
        subtable.kernTable = {("A", "V"): -100, ("V", "A"): -80, ("A", "space"): -50, ("space", "V"): -60}
        table.kernTables = [subtable]
        fb.font["kern"] = table
    return fb


def cff(family, style):
    fb = FontBuilder(1000, isTTF=False)
    fb.setupGlyphOrder(GLYPHS)
    fb.setupCharacterMap(CMAP)
    charstrings = {}
    for name in GLYPHS:
        pen = T2CharStringPen(ADVANCES[name], None)
        if name != "space":
            box(pen, ADVANCES[name])
        charstrings[name] = pen.getCharString()
    fb.setupCFF(family.replace(" ", ""), {"FullName": family}, charstrings, {})
    fb.setupHorizontalMetrics({name: (ADVANCES[name], 50) for name in GLYPHS})
    fb.setupHorizontalHeader(ascent=800, descent=-200)
    fb.setupNameTable({"familyName": family, "styleName": style})
    fb.setupOS2(sTypoAscender=800, usWinAscent=800, usWinDescent=200)
    fb.setupPost()
    return fb


def variable(family):
    fb = truetype(family, "Regular")
    fb.setupFvar([("wght", 100, 400, 900, "Weight")],
                 [{"stylename": "Light", "location": {"wght": 300}},
                  {"stylename": "Regular", "location": {"wght": 400}},
                  {"stylename": "Bold", "location": {"wght": 700}}])
    # FreeType names the instances only of a font that varies.
    from fontTools.ttLib.tables.TupleVariation import TupleVariation
    fb.setupGvar({name: [TupleVariation({"wght": (0, 1, 1)}, [(0, 0)] * 4 + [(0, 0)] * 4)]
                  for name in GLYPHS if name != "space"})
    return fb


def main():
    out = Path(sys.argv[1])
    out.mkdir(parents=True, exist_ok=True)
    truetype("Kerned Test", "Regular", kern=True).save(out / "kerned.ttf")
    truetype("Plain Test", "Regular").save(out / "plain.ttf")
    truetype("Bold Only", "Bold").save(out / "boldonly.ttf")
    cff("Cff Test", "Regular").save(out / "cff.otf")
    variable("Variable Test").save(out / "variable.ttf")
    collection = TTCollection()
    for index in range(12):
        path = out / f"dozen{index}.ttf"
        truetype("Dozen Test", f"Face{index}").save(path)
        from fontTools.ttLib import TTFont
        collection.fonts.append(TTFont(path))
    collection.save(out / "dozen.ttc")
    for index in range(12):
        (out / f"dozen{index}.ttf").unlink()


if __name__ == "__main__":
    main()
