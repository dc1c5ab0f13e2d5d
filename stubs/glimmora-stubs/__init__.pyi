"""Type stubs for glimmora, point-set operations on a 256 x 256 pixel grid.

A call whose internal code fails raises ``InternalPanic``, a direct subclass
of ``BaseException`` (like ``SystemExit``), so ``except Exception`` does not
catch it. The module does not export it: it is no attribute of ``glimmora``.
It arises only from ``pair_groups`` given an empty group or an empty
``smaller`` with a non-empty ``larger``, and from a sequence that reports a
length too large to represent.
"""
from typing import List, Protocol, Sequence, SupportsFloat, SupportsIndex, Tuple, Union

__all__ = ["solve", "divide_into_groups", "pair_groups", "interpolate_point_pairs"]

class PointLike(Protocol):
    """Any object with these attributes: x and y 0-255, color three channels 0-255."""

    @property
    def x(self) -> SupportsIndex: ...
    @property
    def y(self) -> SupportsIndex: ...
    @property
    def color(self) -> Sequence[SupportsIndex]: ...

# (x, y, (r, g, b)): the form of every pixel in a result.
PointTuple = Tuple[int, int, Tuple[int, int, int]]

def solve(points1: Sequence[PointLike], points2: Sequence[PointLike]) -> Tuple[List[int], List[int]]:
    """The one-to-one pairing of least total distance: (rows into points1, ascending; their partners)."""

def divide_into_groups(points: Sequence[PointLike]) -> List[List[PointTuple]]:
    """8-connected groups, seeded from columns 0-63, members in depth-first fill order."""

def pair_groups(
    smaller: Sequence[Sequence[PointLike]], larger: Sequence[Sequence[PointLike]]
) -> List[Tuple[List[PointTuple], List[PointTuple]]]:
    """Each group of smaller that received groups of larger, with them merged, by smaller index."""

def interpolate_point_pairs(
    pairs: Sequence[Tuple[PointLike, PointLike]], percent: Union[SupportsFloat, SupportsIndex]
) -> List[PointTuple]:
    """Each pair blended at percent in single precision; the first pixel at a position wins."""
