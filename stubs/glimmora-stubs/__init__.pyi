"""Type stubs for glimmora, point-set operations on a 256 x 256 pixel grid.

The module defines only its four functions. ``_PointLike`` and
``_PointTuple`` below exist for type checking alone: they cannot be
imported from ``glimmora`` at run time.

A call whose internal code fails raises ``InternalPanic``, a direct subclass
of ``BaseException`` (like ``SystemExit``), so ``except Exception`` does not
catch it. It is no attribute of ``glimmora`` and cannot be pickled.
It comes from (the list of ``InternalPanic.__doc__``, which the suite
checks this against):

- ``pair_groups`` given an empty group ("attempt to divide by zero") or an
  empty ``smaller`` with a non-empty ``larger`` ("index out of bounds: the len is
  0 but the index is 0");
- a sequence that reports a length whose list cannot be represented
  ("capacity overflow");
- the interpreter failing to create an object, such as a result tuple when
  memory runs out ("Python API call failed", after the interpreter's
  MemoryError is printed to standard error);
- an ``InternalPanic`` that the caller's own code (a property, ``__index__``,
  ``__len__``, ``__next__``, ...) lets escape while the arguments are read: it is
  raised again with the same message;
- ``solve``'s solver breaking one of its own invariants, which finite
  distances never do ("the assignment solver found no column within
  reach", "the assignment solver found no column of least path
  cost", "the assignment solver lost an augmenting path", "the
  assignment solver got more rows than columns");
- at import, a module name that is not valid UTF-8 ("the module's name is
  not valid UTF-8") or a failure to extend ``__all__`` ("could not append
  __name__ to __all__");
- any other failure of the module's C++ code ("glimmora failed inside its
  internal code").

Running out of memory elsewhere raises ``MemoryError``.
"""
from typing import List, Protocol, Sequence, SupportsFloat, SupportsIndex, Tuple, Union

__all__ = ["solve", "divide_into_groups", "pair_groups", "interpolate_point_pairs"]

class _PointLike(Protocol):
    """Any object with these attributes: x and y 0-255, color three channels 0-255."""

    @property
    def x(self) -> SupportsIndex: ...
    @property
    def y(self) -> SupportsIndex: ...
    @property
    def color(self) -> Sequence[SupportsIndex]: ...

# (x, y, (r, g, b)): the form of every pixel in a result.
_PointTuple = Tuple[int, int, Tuple[int, int, int]]

def solve(points1: Sequence[_PointLike], points2: Sequence[_PointLike]) -> Tuple[List[int], List[int]]:
    """The one-to-one pairing of least total distance: (rows into points1, ascending; their partners)."""

def divide_into_groups(points: Sequence[_PointLike]) -> List[List[_PointTuple]]:
    """8-connected groups, seeded from columns 0-63, members in depth-first fill order."""

def pair_groups(
    smaller: Sequence[Sequence[_PointLike]], larger: Sequence[Sequence[_PointLike]]
) -> List[Tuple[List[_PointTuple], List[_PointTuple]]]:
    """Each group of smaller that received groups of larger, with them merged, by smaller index."""

def interpolate_point_pairs(
    pairs: Sequence[Tuple[_PointLike, _PointLike]], percent: Union[SupportsFloat, SupportsIndex]
) -> List[_PointTuple]:
    """Each pair blended at percent in single precision; the first pixel at a position wins."""
