"""Point-like objects for the tests: a named tuple with x, y and color."""
import collections

Pt = collections.namedtuple("Pt", "x y color")


def points(spec):
    """Point-like objects from (x, y, color) or (x, y) tuples (colour 0, 0, 0)."""
    return [Pt(p[0], p[1], tuple(p[2]) if len(p) > 2 else (0, 0, 0)) for p in spec]
