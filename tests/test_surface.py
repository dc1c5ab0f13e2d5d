"""The module object, its functions, argument binding and the call frame."""
import ctypes
import importlib.util
import pathlib
import re
import subprocess
import sys

import pytest

import glimmora
from support.points import Pt, points

SIGNATURES = {
    "solve": "(points1, points2)",
    "divide_into_groups": "(points)",
    "pair_groups": "(smaller, larger)",
    "interpolate_point_pairs": "(pairs, percent)",
}


def test_module_attributes():
    assert glimmora.__doc__ == ""
    assert glimmora.__all__ == list(SIGNATURES)
    own = {k for k in vars(glimmora) if not k.startswith("__")}
    assert own == set(SIGNATURES)
    for name, signature in SIGNATURES.items():
        f = getattr(glimmora, name)
        assert f.__name__ == f.__qualname__ == name
        assert f.__module__ == "glimmora"
        assert f.__self__ is glimmora
        assert f.__text_signature__ == signature
        assert f.__doc__ is None


def test_second_initialisation_fails_and_first_module_still_works():
    spec = importlib.util.spec_from_file_location("glimmora", glimmora.__file__)
    with pytest.raises(ImportError, match="only once per interpreter process"):
        importlib.util.module_from_spec(spec)
    assert glimmora.solve([], []) == ([], [])


P = points([(1, 1)])

BINDING_ERRORS = [
    (lambda: glimmora.solve(), "solve() missing 2 required positional arguments: 'points1' and 'points2'"),
    (lambda: glimmora.solve([]), "solve() missing 1 required positional argument: 'points2'"),
    (lambda: glimmora.solve(points2=[]), "solve() missing 1 required positional argument: 'points1'"),
    (lambda: glimmora.divide_into_groups(), "divide_into_groups() missing 1 required positional argument: 'points'"),
    (lambda: glimmora.solve([], [], []), "solve() takes 2 positional arguments but 3 were given"),
    (lambda: glimmora.solve([], [], [], foo=1), "solve() takes 2 positional arguments but 3 were given"),
    (lambda: glimmora.divide_into_groups([], []), "divide_into_groups() takes 1 positional arguments but 2 were given"),
    (lambda: glimmora.solve([], points1=[]), "solve() got multiple values for argument 'points1'"),
    (lambda: glimmora.solve([], [], foo=1), "solve() got an unexpected keyword argument 'foo'"),
    (lambda: glimmora.solve(foo=1), "solve() got an unexpected keyword argument 'foo'"),
    (lambda: glimmora.solve([], bar=1, points1=[]), "solve() got an unexpected keyword argument 'bar'"),
    (lambda: glimmora.solve([], points1=[], bar=1), "solve() got multiple values for argument 'points1'"),
    (lambda: glimmora.solve(Points1=[], points2=[]), "solve() got an unexpected keyword argument 'Points1'"),
    (lambda: glimmora.solve([], [], points2=[]), "solve() got multiple values for argument 'points2'"),
    (lambda: glimmora.pair_groups([], [], larger=[]), "pair_groups() got multiple values for argument 'larger'"),
    (lambda: glimmora.interpolate_point_pairs([], 0.5, percent=1), "interpolate_point_pairs() got multiple values for argument 'percent'"),
    (lambda: glimmora.pair_groups([], [], smaller=[]), "pair_groups() got multiple values for argument 'smaller'"),
    (lambda: glimmora.pair_groups(**{"\udcff": 1}), "pair_groups() got an unexpected keyword argument '\ufffd'"),
    (lambda: glimmora.interpolate_point_pairs([], 0.5, 1, 2), "interpolate_point_pairs() takes 2 positional arguments but 4 were given"),
]


@pytest.mark.parametrize("call, message", BINDING_ERRORS)
def test_binding_errors(call, message):
    with pytest.raises(TypeError) as info:
        call()
    assert type(info.value) is TypeError
    assert str(info.value) == message


def test_keywords_bind_like_positions():
    a, b = points([(0, 0), (10, 0)]), points([(10, 1), (0, 1)])
    assert glimmora.solve(points2=b, points1=a) == glimmora.solve(a, b) == ([0, 1], [1, 0])
    assert glimmora.interpolate_point_pairs(percent=1, pairs=[(P[0], P[0])]) == [(1, 1, (0, 0, 0))]


def test_non_str_keyword_from_c():
    call = ctypes.pythonapi.PyObject_Call
    call.restype = ctypes.py_object
    call.argtypes = [ctypes.py_object] * 3
    with pytest.raises(TypeError) as info:
        call(glimmora.solve, ([], []), {1: 2})
    assert str(info.value) == "'int' object cannot be converted to 'PyString'"


def test_internal_panic_is_a_base_exception(InternalPanic, capfd):
    assert InternalPanic.__bases__ == (BaseException,)
    assert InternalPanic.__name__ == "InternalPanic"
    assert "BaseException" in InternalPanic.__doc__
    with pytest.raises(BaseException) as info:
        try:
            glimmora.pair_groups([], [[(P[0])]])
        except Exception:  # must not catch it
            pytest.fail("InternalPanic was caught as an Exception")
    assert type(info.value) is InternalPanic
    assert info.value.args == ("index out of bounds: the len is 0 but the index is 0",)
    err = capfd.readouterr().err
    assert "index out of bounds" in err and "src/pairing.cpp:" in err and "thread" in err
    assert glimmora.solve(P, P) == ([0], [0])


ROOT = pathlib.Path(__file__).resolve().parent.parent


def cause_list(text):
    """The list of InternalPanic's causes in a text: the bullets after "It
    comes from ...:", markup backticks dropped, whitespace collapsed."""
    block = text.split("It comes from", 1)[1].split(":\n\n", 1)[1].split("\n\n", 1)[0]
    return " ".join(block.replace("`", "").split())


def test_internal_panic_causes_are_one_list(InternalPanic):
    listed = cause_list(InternalPanic.__doc__)
    assert listed.startswith("- pair_groups given an empty group")
    copies = [ROOT / "docs" / "api.md", ROOT / "stubs" / "glimmora-stubs" / "__init__.pyi"]
    sources = sorted((ROOT / "src").glob("*.cpp"))
    if not all(path.exists() for path in copies) or not sources:
        pytest.skip("no source tree beside the tests (an installed copy of the suite)")
    for path in copies:
        assert cause_list(path.read_text()) == listed, path
    # Every internal failure that the sources raise, and the text of one
    # that carries none, is among the causes.
    code = "\n".join(path.read_text() for path in sources)
    raised = re.findall(r'(?:GLIMMORA_FAIL|fail)\("([^"]+)"', code) + re.findall(r'panic_fallback\[\] = "([^"]+)"', code)
    assert len(raised) >= 8
    for message in raised:
        assert message.strip() in listed, message


def test_panic_escaping_from_python_code_is_resumed(InternalPanic, capfd):
    try:
        glimmora.pair_groups([[]], [])
    except BaseException as e:
        caught = e
    capfd.readouterr()

    class Raising:
        @property
        def x(self):
            raise caught

    with pytest.raises(BaseException) as info:
        glimmora.divide_into_groups([Raising()])
    assert type(info.value) is InternalPanic and info.value is not caught
    assert info.value.args == ("attempt to divide by zero",)
    err = capfd.readouterr().err
    assert "Python stack trace below:" in err and "attempt to divide by zero" in err
    assert "Traceback" in err


def test_exported_symbols():
    nm = subprocess.run(["nm", "-D", "--defined-only", glimmora.__file__],
                        capture_output=True, text=True)
    if nm.returncode != 0:
        pytest.skip("nm is not available")
    assert [line.split()[-1] for line in nm.stdout.splitlines()] == ["PyInit_glimmora"]


def test_results_are_new_objects():
    src = points([(1, 2, (3, 4, 5))])
    first = glimmora.divide_into_groups(src)
    assert first == [[(1, 2, (3, 4, 5))]]
    first[0].append("junk")
    first[0][0] = None
    assert glimmora.divide_into_groups(src) == [[(1, 2, (3, 4, 5))]]
    assert src == [Pt(1, 2, (3, 4, 5))]
