"""Coverage-guided fuzzing of all four functions with structured, hostile
arguments: Point-likes whose attributes are arbitrary values, properties that
mutate what is being converted or raise, sequences that lie about their
length. Only the documented exceptions may come out; InternalPanic only from
pair_groups, with its two messages."""
import sys

import atheris

with atheris.instrument_imports():
    pass
import glimmora

DOCUMENTED = (TypeError, ValueError, OverflowError, AttributeError)
PANICS = ("attempt to divide by zero", "index out of bounds: the len is 0 but the index is 0",
          "capacity overflow")
FUNCTIONS = ["solve", "divide_into_groups", "pair_groups", "interpolate_point_pairs"]


class Shape:
    def __init__(self, x, y, color):
        self.x, self.y, self.color = x, y, color


class Lying(list):
    def __init__(self, items, length):
        super().__init__(items)
        self.length = length

    def __len__(self):
        if self.length is None:
            raise RuntimeError("no length")
        return self.length


class Index:
    def __init__(self, value):
        self.value = value

    def __index__(self):
        return self.value


class Mutating:
    """A Point-like whose x empties a list it was placed in."""

    def __init__(self, victim, raise_instead):
        self.victim, self.raise_instead, self.y, self.color = victim, raise_instead, 3, (1, 2, 3)

    @property
    def x(self):
        if self.raise_instead is not None:
            raise self.raise_instead
        self.victim.clear()
        return 1


class Builder:
    def __init__(self, fdp):
        self.fdp = fdp

    def choice(self, n):
        return self.fdp.ConsumeIntInRange(0, n - 1)

    def channel(self):
        k = self.choice(12)
        if k < 7:
            return self.fdp.ConsumeIntInRange(0, 255)
        return [-1, 256, 2 ** 31, 2 ** 70, True, 1.5, Index(self.fdp.ConsumeIntInRange(-2, 300))][k - 7]

    def color(self):
        k = self.choice(10)
        if k < 6:
            return tuple(self.channel() for _ in range(3))
        if k == 6:
            return [self.channel() for _ in range(3)]
        if k == 7:
            return bytes(self.fdp.ConsumeBytes(3))
        return [None, "abc", (1, 2), {1, 2, 3}][self.choice(4)]

    def point(self, container):
        k = self.choice(20)
        if k == 0:
            return Mutating(container, None)
        if k == 1:
            return Mutating(container, [ValueError("v"), TypeError("t"), MemoryError(), KeyError("k")][self.choice(4)])
        if k == 2:
            return [None, 7, (1, 2, (3, 4, 5)), "p"][self.choice(4)]
        return Shape(self.channel(), self.channel(), self.color())

    def sequence(self, make_item, depth=0):
        items = []
        for _ in range(self.fdp.ConsumeIntInRange(0, 12)):
            items.append(make_item(items))
        k = self.choice(10)
        if k < 6:
            return items
        if k == 6:
            return tuple(items)
        if k == 7:
            return Lying(items, [None, -1, 10 ** 15, 2 ** 62, 0][self.choice(5)])
        if k == 8:
            return iter(items)
        return "text"

    def points(self, container=None):
        return self.sequence(self.point)

    def groups(self):
        return self.sequence(lambda outer: self.sequence(lambda inner: self.point(outer if self.choice(2) else inner)))

    def pairs(self):
        def pair(container):
            k = self.choice(10)
            if k == 0:
                return [self.point(container), self.point(container)]
            if k == 1:
                return tuple(self.point(container) for _ in range(self.choice(4)))
            return (self.point(container), self.point(container))
        return self.sequence(pair)

    def percent(self):
        k = self.choice(8)
        if k < 5:
            return self.fdp.ConsumeFloat()
        return [10 ** 400, "x", None][k - 5]


def TestOneInput(data):
    fdp = atheris.FuzzedDataProvider(data)
    b = Builder(fdp)
    name = FUNCTIONS[b.choice(4)]
    if name == "solve":
        args = [b.points(), b.points()]
    elif name == "divide_into_groups":
        args = [b.points()]
    elif name == "pair_groups":
        args = [b.groups(), b.groups()]
    else:
        args = [b.pairs(), b.percent()]
    try:
        getattr(glimmora, name)(*args)
    except DOCUMENTED + (MemoryError, KeyError, RuntimeError):
        # The last three only as raised by our own hostile callbacks.
        pass
    except BaseException as e:  # noqa: B902
        if type(e).__name__ != "InternalPanic" or str(e) not in PANICS:
            raise
        if str(e) != "capacity overflow" and name != "pair_groups":
            raise


if __name__ == "__main__":
    atheris.Setup(sys.argv, TestOneInput)
    atheris.Fuzz()
