"""Writes the colour-glyph test fonts into the folder given as the argument:
colr0.ttf (layers), colr1.ttf (paint graphs) and colrdraw.ttf (paint graphs
whose pixels the drawing tests compute). Units per em 1000."""
import os
import sys

from fontTools.colorLib.builder import buildCOLR, buildCPAL
from fontTools.fontBuilder import FontBuilder
from fontTools.pens.ttGlyphPen import TTGlyphPen

sys.setrecursionlimit(20000)


def square():
    pen = TTGlyphPen(None)
    pen.moveTo((100, 0))
    pen.lineTo((100, 500))
    pen.lineTo((600, 500))
    pen.lineTo((600, 0))
    pen.closePath()
    return pen.glyph()


def triangle():
    pen = TTGlyphPen(None)
    pen.moveTo((0, 0))
    pen.lineTo((500, 1000))
    pen.lineTo((1000, 0))
    pen.closePath()
    return pen.glyph()


def empty():
    return TTGlyphPen(None).glyph()


def build(path, names, colr):
    glyphs = {name: empty() for name in names}
    glyphs["sq"] = square()
    glyphs["tri"] = triangle()
    fb = FontBuilder(1000, isTTF=True)
    fb.setupGlyphOrder(names)
    fb.setupCharacterMap({0x41 + i: name for i, name in enumerate(names[1:])})
    fb.setupGlyf(glyphs)
    # Left side bearings equal to each outline's left edge, so that FreeType
    # loads the outlines where they were drawn.
    fb.setupHorizontalMetrics({name: (1000, 100 if name == "sq" else 0) for name in names})
    fb.setupHorizontalHeader(ascent=1000, descent=0)
    fb.setupOS2()
    fb.setupPost()
    fb.setupNameTable({"familyName": "Colr Test", "styleName": "Regular"})
    fb.font["CPAL"] = buildCPAL([[(1.0, 0.0, 0.0, 1.0), (0.0, 0.0, 1.0, 0.5), (0.0, 1.0, 0.0, 1.0)]])
    fb.font["COLR"] = colr
    fb.save(path)


def stop(offset, index, alpha=1.0):
    return {"StopOffset": offset, "PaletteIndex": index, "Alpha": alpha}


def solid(index, alpha=1.0):
    return {"Format": 2, "PaletteIndex": index, "Alpha": alpha}


def on_square(paint):
    return {"Format": 10, "Glyph": "sq", "Paint": paint}


out = sys.argv[1]

v0_names = [".notdef", "sq", "tri", "layered", "plain"]
build(os.path.join(out, "colr0.ttf"), v0_names,
      buildCOLR({"layered": [("sq", 0), ("tri", 0xFFFF), ("tri", 7)]}, version=0))

deep = solid(0)
for _ in range(100):
    deep = {"Format": 14, "Paint": deep, "dx": 1, "dy": 0}
deep = on_square(deep)

paints = {
    "solidGlyph": on_square(solid(1, 0.5)),
    "linear": on_square({"Format": 4, "ColorLine": {"Extend": "pad", "ColorStop": [stop(0.25, 0), stop(0.75, 2)]},
                         "x0": 0, "y0": 0, "x1": 1000, "y1": 0, "x2": 0, "y2": 1000}),
    "collinear": on_square({"Format": 4, "ColorLine": {"Extend": "pad", "ColorStop": [stop(0.0, 2), stop(1.0, 0)]},
                            "x0": 0, "y0": 0, "x1": 1000, "y1": 0, "x2": 500, "y2": 0}),
    "radial": on_square({"Format": 6, "ColorLine": {"Extend": "pad", "ColorStop": [stop(-1.0, 0), stop(1.0, 2)]},
                         "x0": 0, "y0": 0, "r0": 0, "x1": 200, "y1": 0, "r1": 10}),
    "sweep": on_square({"Format": 8, "ColorLine": {"Extend": "pad", "ColorStop": [stop(0.0, 0), stop(1.0, 2)]},
                        "centerX": 300, "centerY": 200, "startAngle": 0, "endAngle": 90}),
    "sameStops": on_square({"Format": 4, "ColorLine": {"Extend": "repeat",
                                                       "ColorStop": [stop(0.5, 0), stop(0.5, 2)]},
                            "x0": 0, "y0": 0, "x1": 1000, "y1": 0, "x2": 0, "y2": 1000}),
    "transforms": {"Format": 14, "dx": 100, "dy": 50, "Paint": {
        "Format": 18, "scaleX": 1.5, "scaleY": 0.5, "centerX": 100, "centerY": 0, "Paint": {
            "Format": 26, "angle": 90, "centerX": 0, "centerY": 0, "Paint": {
                "Format": 30, "xSkewAngle": 45, "ySkewAngle": 0, "centerX": 0, "centerY": 0, "Paint": {
                    "Format": 12, "Transform": {"xx": 1.0, "yx": 0.0, "xy": 0.0, "yy": 1.0, "dx": 10, "dy": 20},
                    "Paint": on_square(solid(0))}}}}},
    "composite": {"Format": 32, "CompositeMode": "multiply", "SourcePaint": on_square(solid(2)),
                  "BackdropPaint": on_square(solid(0))},
    "xorComposite": {"Format": 32, "CompositeMode": "xor", "SourcePaint": solid(2), "BackdropPaint": solid(0)},
    "badBackdrop": {"Format": 32, "CompositeMode": "src_over", "SourcePaint": solid(2),
                    "BackdropPaint": {"Format": 11, "Glyph": "plain"}},
    "clipped": {"Format": 10, "Glyph": "tri", "Paint": {"Format": 4, "ColorLine": {
        "Extend": "reflect", "ColorStop": [stop(0.0, 0), stop(1.0, 2)]},
        "x0": 0, "y0": 0, "x1": 0, "y1": 1000, "x2": 1000, "y2": 0}},
    "cycle": {"Format": 1, "Layers": [on_square(solid(0)), {"Format": 11, "Glyph": "cycle"}]},
    "deep": deep,
}
v1_names = [".notdef", "sq", "tri", "plain"] + list(paints)
build(os.path.join(out, "colr1.ttf"), v1_names,
      buildCOLR(paints, version=1, clipBoxes={"clipped": (0, 0, 800, 700)}))


def two_stops(extend="pad"):
    return {"Extend": extend, "ColorStop": [stop(0.0, 0), stop(1.0, 2)]}


def composite(mode):
    return {"Format": 32, "CompositeMode": mode, "SourcePaint": {"Format": 10, "Glyph": "tri", "Paint": solid(2)},
            "BackdropPaint": on_square(solid(0))}


# Red to green across the square, from its centre outwards, and up the
# triangle within a clip box; green triangles composited onto red squares.
drawn = {
    "linearSquare": on_square({"Format": 4, "ColorLine": two_stops(),
                               "x0": 100, "y0": 0, "x1": 600, "y1": 0, "x2": 100, "y2": 1000}),
    "radialSquare": on_square({"Format": 6, "ColorLine": two_stops(),
                               "x0": 350, "y0": 250, "r0": 0, "x1": 350, "y1": 250, "r1": 250}),
    "clippedTriangle": {"Format": 10, "Glyph": "tri", "Paint": {"Format": 4, "ColorLine": two_stops(),
                                                                "x0": 0, "y0": 0, "x1": 0, "y1": 1000,
                                                                "x2": 1000, "y2": 0}},
    "sourceOver": composite("src_over"),
    "sourceIn": composite("src_in"),
    "destinationOut": composite("dest_out"),
    "xorGroup": composite("xor"),
    "multiplyGroup": composite("multiply"),
    "sweepSquare": on_square({"Format": 8, "ColorLine": two_stops(), "centerX": 350, "centerY": 250,
                              "startAngle": 0, "endAngle": 180}),
}
drawn_names = [".notdef", "sq", "tri"] + list(drawn)
build(os.path.join(out, "colrdraw.ttf"), drawn_names,
      buildCOLR(drawn, version=1, clipBoxes={"clippedTriangle": (0, 0, 800, 700)}))
