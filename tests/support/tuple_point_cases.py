"""The named-tuple Point cases: each makes fresh types and Points, some of
which change, hide or imitate what the attribute reads give."""
import collections
import gc
import typing


def tuple_point_case(make_fields="x y color"):
    return collections.namedtuple("T", make_fields)


class ByAttribute:
    """A Point seen through a proxy that reads every attribute in Python."""

    def __init__(self, point):
        self.__dict__["point"] = point

    def __getattr__(self, name):
        return getattr(self.__dict__["point"], name)


def _plain():
    T = tuple_point_case()
    return [T(1, 2, (3, 4, 5)), T(6, 7, [8, 9, 10]), T(11, 12, b"\x01\x02\x03")]


def _typing():
    class T(typing.NamedTuple):
        x: int
        y: int
        color: tuple

    class U(T):
        pass

    return [T(1, 2, (3, 4, 5)), U(6, 7, (8, 9, 10))]


def _shadowed_by_instance_dict():
    class U(tuple_point_case()):
        pass

    u = U(1, 2, (3, 4, 5))
    u.__dict__.update(x=50, y=51, color=(52, 53, 54))
    return [u]


def _replaced():
    T = tuple_point_case()
    points = [T(1, 2, (3, 4, 5))]
    T.x = property(lambda self: 40)
    T.y = tuple_point_case().x  # the getter of item 0
    return points


def _subclass_overrides():
    T = tuple_point_case()

    class U(T):
        __slots__ = ()
        y = property(lambda self: 41)

    class V(U):
        pass

    return [T(1, 2, (3, 4, 5)), U(1, 2, (3, 4, 5)), V(1, 2, (3, 4, 5))]


def _custom_lookup():
    T = tuple_point_case()

    class G(T):
        def __getattribute__(self, name):
            return 42 if name == "x" else super().__getattribute__(name)

    class A(T):
        def __getattr__(self, name):
            return 43

    points = [G(1, 2, (3, 4, 5)), A(1, 2, (3, 4, 5))]

    class Later(T):
        pass

    points.append(Later(1, 2, (3, 4, 5)))
    Later.__getattribute__ = lambda self, name: (7, 7, 7) if name == "color" else tuple.__getattribute__(self, name)
    return points


def _metaclass():
    T = tuple_point_case()

    class Front(tuple):
        __slots__ = ()
        x = property(lambda self: 44)

    class Meta(type):
        def mro(cls):
            return [cls, Front, T, tuple, object]

    class U(T, metaclass=Meta):
        __slots__ = ()

    return [U(1, 2, (3, 4, 5))]


def _other_order_and_lengths():
    T = tuple_point_case("y x color")
    S = tuple_point_case()
    return [T(1, 2, (3, 4, 5)), tuple.__new__(S, (1, 2, (3, 4, 5), 6)), tuple.__new__(S, (1, 2))]


def _borrowed_getters():
    S = tuple_point_case()

    class Plain(tuple):
        x, y, color = S.x, S.y, S.color

    class Crossed(tuple):
        x, y, color = S.y, S.x, S.color

    class NoTuple:
        x, y, color = S.x, S.y, S.color

    return [Plain((1, 2, (3, 4, 5))), Crossed((1, 2, (3, 4, 5))), NoTuple()]


class Changes:
    """An x that runs `change` in its __index__, or a colour that runs it in
    its __len__."""

    def __init__(self, change, value=None):
        self.change, self.value = change, value

    def __index__(self):
        self.change()
        return self.value

    def __len__(self):
        self.change()
        return 3

    def __getitem__(self, k):
        return (3, 4, 5)[k]


def _changed_while_read():
    T, U = tuple_point_case(), tuple_point_case()

    class V(U):
        __slots__ = ()

    class W(U):
        __slots__ = ()

    class Front(tuple):
        __slots__ = ()
        x = property(lambda self: 46)
        y, color = U.y, U.color

    def replace_y():
        T.y = property(lambda self: 45)

    def add_getattribute():
        V.__getattribute__ = lambda self, name: 47 if name == "y" else tuple.__getattribute__(self, name)

    def change_bases():
        W.__bases__ = (Front,)

    return [T(1, 2, (3, 4, 5)), T(Changes(replace_y, 6), 2, (3, 4, 5)), T(1, 2, (3, 4, 5)),
            V(1, 2, (3, 4, 5)), U(8, 2, Changes(add_getattribute)), V(1, 2, (3, 4, 5)),
            W(1, 2, (3, 4, 5)), W(1, Changes(change_bases, 9), (3, 4, 5)), W(1, 2, (3, 4, 5))]


def _fake_mro():
    # A metaclass whose __mro__ hides a class that the lookup walks.
    T = tuple_point_case()

    class Front(tuple):
        __slots__ = ()
        x = property(lambda self: 50)

    hidden = (T, tuple, object)

    class Meta(type):
        __mro__ = property(lambda cls: hidden)

        def mro(cls):
            return [cls, Front, T, tuple, object]

    class U(T, metaclass=Meta):
        __slots__ = ()

    return [U(1, 2, (3, 4, 5))]


def _fake_base_dict():
    # A base whose metaclass gives a __dict__ without the x it holds.
    T = tuple_point_case()

    class Meta(type):
        __dict__ = property(lambda cls: {})

    class Front(tuple, metaclass=Meta):
        __slots__ = ()
        x = property(lambda self: 51)

    class U(T):
        __slots__ = ()

    points = [U(1, 2, (3, 4, 5))]
    U.__bases__ = (Front, T)
    return points


def _python_getter():
    # A Python class that passes itself off as the interpreter's getter: it
    # gives item k of a plain tuple (the check's probe), 52 for a Point's x
    # and y.
    class _tuplegetter:
        __module__ = "collections"
        __qualname__ = "_tuplegetter"

        def __init__(self, k):
            self.k = k

        def __get__(self, obj, owner=None):
            return obj[self.k] if type(obj) is tuple or self.k == 2 else 52

        def __set__(self, obj, value):
            raise AttributeError("read-only")

    class U(tuple):
        __slots__ = ()
        x, y, color = _tuplegetter(0), _tuplegetter(1), _tuplegetter(2)

    return [U((1, 2, (3, 4, 5)))]


def _getters_of_other_items():
    # The right getters under the wrong names, each pair of fields swapped.
    S = tuple_point_case()
    points = []
    for x, y, color in [(S.y, S.x, S.color), (S.x, S.color, S.y), (S.color, S.y, S.x)]:
        U = type("U", (tuple,), {"__slots__": (), "x": x, "y": y, "color": color})
        points.append(U((1, (2, 3, 4), 5)) if color is S.y else U((1, 2, (3, 4, 5))))
        points.append(U(((3, 4, 5), 2, 1)))
    return points


def _colour_in_the_instance():
    # x and y from the tuple's getters; color, found in no class of
    # __mro__, from the instance's dictionary.
    S = tuple_point_case()

    class U(tuple):
        x, y = S.x, S.y

    u = U((1, 2))
    u.color = (3, 4, 5)
    return [u]


def _colour_retypes():
    # A colour read from the tuple, not a list, whose __len__ gives the
    # Points' type a new x.
    T = tuple_point_case()

    def replace_x():
        T.x = property(lambda self: 55)

    return [T(1, 2, (3, 4, 5)), T(1, 2, Changes(replace_x)), T(6, 2, (3, 4, 5))]


def _non_str_key():
    # A class dictionary with a key whose hash is that of "y": looking "y"
    # up there runs its __eq__, which (after the first time) gives T a new x.
    T = tuple_point_case()
    calls = []

    class Key:
        def __hash__(self):
            return hash("y")

        def __eq__(self, other):
            calls.append(other)
            if len(calls) == 2:
                T.x = property(lambda self: 53)
            return False

    U = type("U", (T,), {"__slots__": (), Key(): None})
    return [U(1, 2, (3, 4, 5)), U(Index(6), 2, (3, 4, 5)), U(1, 2, (3, 4, 5))]


def _key_added_later():
    # The same key put into a checked type's dictionary behind its back (no
    # attribute assignment can), while a Point's x is read.
    T = tuple_point_case()

    class Key:
        def __hash__(self):
            return hash("y")

        def __eq__(self, other):
            T.x = property(lambda self: 54)
            return False

    class U(T):
        __slots__ = ()

    def add_key():
        gc.get_referents(U.__dict__)[0][Key()] = None
        # Tells U that its dictionary changed, so that no later lookup of y
        # is answered from the interpreter's cache of type lookups, whose
        # entries other lookups may or may not have evicted by then.
        U.__doc__ = U.__doc__

    return [U(1, 2, (3, 4, 5)), U(Changes(add_key, 6), 2, (3, 4, 5)), U(1, 2, (3, 4, 5))]


class Index:
    def __init__(self, value):
        self.value = value

    def __index__(self):
        return self.value


def _bad_values():
    T = tuple_point_case()
    return [T(1, 2, (3, 4, 5)), T(1, 256, (3, 4, 5)), T(1, 2, (3, 4))]


TUPLE_POINTS = [_plain, _typing, _shadowed_by_instance_dict, _replaced, _subclass_overrides, _custom_lookup,
                _metaclass, _fake_mro, _fake_base_dict, _python_getter, _getters_of_other_items,
                _colour_in_the_instance, _colour_retypes, _non_str_key, _key_added_later,
                _other_order_and_lengths, _borrowed_getters, _changed_while_read, _bad_values]
