from dataclasses import dataclass
from typing import List, NamedTuple, Tuple

import glimmora


class P(NamedTuple):
    x: int
    y: int
    color: Tuple[int, int, int]


@dataclass
class D:
    x: int
    y: int
    color: List[int]


a = [P(0, 0, (1, 2, 3)), P(1, 0, (4, 5, 6))]
b = [D(5, 5, [1, 1, 1])]
rows, cols = glimmora.solve(a, b)
first: int = rows[0] + cols[0]
groups = glimmora.divide_into_groups(a)
x, y, (r, g, bl) = groups[0][0]
for small, merged in glimmora.pair_groups([a], [b, a]):
    total: int = len(small) + len(merged)
blended = glimmora.interpolate_point_pairs([(a[0], b[0])], 0.5)
blended2 = glimmora.interpolate_point_pairs(pairs=[(a[0], a[1])], percent=1)
