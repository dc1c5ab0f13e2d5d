import glimmora

glimmora.solve([(1, 2, (3, 4, 5))], [])  # plain tuples have no x
glimmora.divide_into_groups("points")
glimmora.pair_groups([[]])  # missing larger
glimmora.interpolate_point_pairs([], "half")
glimmora.divide_into_groups(points=[], extra=1)
name: str = glimmora.solve([], [])[0]
