"""Compiled functions from a parameter list: bound, described and refused as a Python def is.

Every function of the probe module (tests/pyglue/probe.cpp) has a twin below, written
as Python; each call is made on both and must give the same arguments or the same
TypeError, word for word.
"""
import copy
import gc
import inspect
import itertools
import pickle
import pydoc
import weakref

import pytest

MANY = ", ".join([f"p{i}" for i in range(15)] + [f"p{i}={i}" for i in range(15, 30)])

REFERENCE = f'''
def nothing(): return ()
def plain(x):
    """One argument, returned."""
    return (x,)
def two(x, y): return (x, y)
def three_required(a, b, c, d=4): return (a, b, c, d)
def defaults(a, b=2, c=None): return (a, b, c)
def posonly(a, b, /, c, d=4): return (a, b, c, d)
def posonly_defaults(a, b=2, /, c=3): return (a, b, c)
def kwonly(a, *, b, c=3): return (a, b, c)
def kwonly_required(*, key, other): return (key, other)
def star_args(a, *args, b=2): return (a, args, b)
def star_kwargs(a, **kwargs): return (a, kwargs)
def posonly_kwargs(a, /, **kwargs): return (a, kwargs)
def everything(a, b=2, /, c=3, *args, d, e=5, **kwargs): return (a, b, c, args, d, e, kwargs)
def many({MANY}): return ({", ".join(f"p{i}" for i in range(30))},)
def listed(a, b=2, /, c=3, *args, d, e=5, **kwargs):
    """Assembled when the module loads."""
    return (a, b, c, args, d, e, kwargs)

class Box:
    """A value with a label."""
    def __init__(self, value=None, *, label="box"):
        """Hold a value."""
        self.value = value
        self.label = label
    def get(self):
        return self.value
    def pair(self, other, /):
        return (self.value, other)

class TaggedBox(Box):
    pass
'''

FUNCTIONS = ["nothing", "plain", "two", "three_required", "defaults", "posonly",
             "posonly_defaults", "kwonly", "kwonly_required", "star_args", "star_kwargs",
             "posonly_kwargs", "everything", "many", "listed"]


@pytest.fixture(scope="module")
def ref():
    namespace = {"__name__": "pyglue_probe"}  # the twins' __module__ is the probe's
    exec(REFERENCE, namespace)
    return namespace


def normal(value):
    """Results compared as plain data; keyword dicts with their order."""
    if isinstance(value, tuple):
        return tuple(normal(v) for v in value)
    if isinstance(value, dict):
        return ("dict", list(value.items()))
    if type(value).__name__ in ("Box", "TaggedBox"):
        return (type(value).__name__, value.value, value.label)
    return value


def outcome(call):
    try:
        return ("returned", normal(call()))
    except Exception as error:  # an unbound method's body may fail on its `self`
        return (type(error).__name__, str(error))


def calls(signature):
    """Positional counts up to two past the list, with every set of keywords (in two
    orders) drawn from the parameter names and one name the list lacks."""
    names = list(signature.parameters) + ["bogus"]
    positional = sum(p.kind in (p.POSITIONAL_ONLY, p.POSITIONAL_OR_KEYWORD)
                     for p in signature.parameters.values())
    largest = len(names) if len(names) <= 9 else 2
    keyword_sets = [c for r in range(largest + 1) for c in itertools.combinations(names, r)]
    for count in range(positional + 3):
        args = tuple(10 + i for i in range(count))
        for keys in keyword_sets:
            for order in {keys, keys[::-1]}:
                yield args, {k: 100 + i for i, k in enumerate(order)}


def literal(name, args, kwargs):
    """The call as source text: the interpreter passes keywords by name, not in a dict."""
    parts = [repr(a) for a in args] + [f"{k}={v!r}" for k, v in kwargs.items()]
    return compile(f"{name}({', '.join(parts)})", "<call>", "eval")


def differences(ours, theirs, name, signature):
    found = []
    for args, kwargs in calls(signature):
        code = literal("f", args, kwargs)
        for path, make in [
            ("f(*args, **kwargs)", lambda f: lambda: f(*args, **kwargs)),
            ("literal call", lambda f: lambda: eval(code, {"f": f})),
        ]:
            expected, got = outcome(make(theirs)), outcome(make(ours))
            if expected != got:
                found.append((name, path, args, kwargs, expected, got))
    return found


@pytest.mark.parametrize("name", FUNCTIONS)
def test_every_call_binds_or_fails_as_the_python_def_does(probe, ref, name):
    signature = inspect.signature(ref[name])
    found = differences(getattr(probe, name), ref[name], name, signature)
    assert not found, found[:5]


@pytest.mark.parametrize("make", [
    lambda m: m.Box,
    lambda m: m.TaggedBox,  # the inherited __init__ keeps its own qualified name
    lambda m: m.Box.pair,
    lambda m: m.Box(7).pair,
    lambda m: m.TaggedBox(7).get,
    lambda m: m.Box.get,
], ids=["Box", "TaggedBox", "Box.pair", "bound pair", "bound get", "Box.get"])
def test_classes_and_methods_bind_and_fail_as_python_classes_do(probe, ref, make):
    class Twin:  # the reference module's classes under the probe's names
        Box = ref["Box"]
        TaggedBox = ref["TaggedBox"]
    ours, theirs = make(probe), make(Twin)
    signature = inspect.signature(theirs)
    assert inspect.signature(ours) == signature
    found = differences(ours, theirs, "method", signature)
    assert not found, found[:5]


def test_the_messages_read_as_the_interpreter_writes_them(probe):
    cases = [
        (lambda: probe.Box(valu=1), "Box.__init__() got an unexpected keyword argument 'valu'"),
        (lambda: probe.TaggedBox(1, 2), "Box.__init__() takes from 1 to 2 positional arguments "
                                        "but 3 were given"),
        (lambda: probe.plain(), "plain() missing 1 required positional argument: 'x'"),
        (lambda: probe.defaults(1, 2, 3, 4), "defaults() takes from 1 to 3 positional arguments "
                                             "but 4 were given"),
        (lambda: probe.two(1, x=2), "two() got multiple values for argument 'x'"),
        (lambda: probe.three_required(), "three_required() missing 3 required positional "
                                         "arguments: 'a', 'b', and 'c'"),
        (lambda: probe.kwonly_required(), "kwonly_required() missing 2 required keyword-only "
                                          "arguments: 'key' and 'other'"),
        (lambda: probe.posonly(1, 2, a=3, b=4), "posonly() got some positional-only arguments "
                                                "passed as keyword arguments: 'a, b'"),
        (lambda: probe.kwonly(1, 2, b=3), "kwonly() takes 1 positional argument but 2 positional "
                                          "arguments (and 1 keyword-only argument) were given"),
    ]
    for call, message in cases:
        with pytest.raises(TypeError) as raised:
            call()
        assert str(raised.value) == message


def test_keywords_that_are_not_strings_are_refused_as_for_a_def(probe, ref):
    assert outcome(lambda: probe.star_kwargs(1, **{1: 2})) == \
        outcome(lambda: ref["star_kwargs"](1, **{1: 2}))


@pytest.mark.parametrize("name", FUNCTIONS + ["Box"])
def test_signatures_and_help_equal_the_python_defs(probe, ref, name):
    ours, theirs = getattr(probe, name), ref[name]
    assert inspect.signature(ours) == inspect.signature(theirs)
    assert str(inspect.signature(ours)) == str(inspect.signature(theirs))
    assert pydoc.plaintext.document(ours) == pydoc.plaintext.document(theirs)


def test_help_on_the_module_lists_each_function_with_its_signature(probe, ref):
    text = pydoc.plaintext.document(probe)
    for name in FUNCTIONS:
        documented = pydoc.plaintext.document(ref[name], name, probe.__name__)
        assert pydoc.plaintext.indent(documented).rstrip() in text, name
    assert "pybind11_builtins" not in pydoc.plaintext.document(probe.Box)


def test_a_function_carries_what_a_def_carries(probe):
    f = probe.plain
    assert (f.__name__, f.__qualname__, f.__module__) == ("plain", "plain", "pyglue_probe")
    assert f.__doc__ == "One argument, returned." and probe.two.__doc__ is None
    assert probe.Box.pair.__qualname__ == "Box.pair" and probe.Box.__init__.__doc__ == "Hold a value."
    assert repr(f).startswith("<function plain at 0x")
    assert inspect.isroutine(f) and inspect.isroutine(probe.Box.get)
    box = probe.TaggedBox(3)
    bound = box.get
    assert inspect.ismethod(bound) and bound.__self__ is box and bound.__func__ is probe.Box.get
    assert probe.Box.get(box) == 3
    f.note = "kept"
    assert f.__dict__["note"] == "kept"
    with pytest.raises(TypeError):
        f.__name__ = 3
    with pytest.raises(TypeError):
        type(f)()


def test_functions_pickle_and_copy_by_reference(probe):
    for f in (probe.plain, probe.Box.get):
        assert pickle.loads(pickle.dumps(f)) is f
        assert copy.deepcopy(f) is f
    box = probe.Box(5, label="kept")
    again = pickle.loads(pickle.dumps(box))
    assert (again.get(), again.label) == (5, "kept")


def test_results_of_the_body(probe):
    assert probe.text(3) == "xxx"
    assert probe.halve(3) == 1.5
    assert probe.discard(1) is None
    assert probe.counter() + 3 == probe.counter(3)  # a closure keeps its state
    first = probe.shared_default()
    assert probe.shared_default() is first and first == [0, 1]  # one default for every call


@pytest.mark.parametrize("kind, error, message", [
    ("value", ValueError, "no such value"),
    ("index", IndexError, "past the end"),
    ("runtime", RuntimeError, "went wrong"),
    ("keyboard", KeyboardInterrupt, "stop"),
])
def test_errors_of_the_body_reach_the_caller_as_raised(probe, kind, error, message):
    with pytest.raises(error) as raised:
        probe.fail(kind)
    assert str(raised.value) == message


@pytest.mark.parametrize("which, reason", [
    ("duplicate", "duplicate argument 'a' in function definition"),
    ("non_default_after_default", "non-default argument follows default argument"),
    ("bare_star_last", "named arguments must follow bare *"),
    ("slash_first", "at least one argument must precede /"),
    ("slash_after_star", "/ must be ahead of *"),
    ("after_kwargs", "a parameter follows **k"),
    ("arity", "the body takes 1 arguments, the parameter list has 2"),
    ("tuple_not_for_args", "py::tuple only for *args"),
    ("dict_not_for_kwargs", "py::dict only for **kwargs"),
])
def test_a_parameter_list_python_refuses_is_refused_with_the_reason(probe, which, reason):
    with pytest.raises(ValueError) as raised:
        probe.define(which)
    assert str(raised.value).startswith("def bad(...): ") and reason in str(raised.value)


def test_a_function_in_a_reference_cycle_is_collected(probe):
    class Marker:
        pass

    default = Marker()
    f = probe.fresh(default)
    assert f() is default and f(1) == 1
    f.me = f  # a cycle through the function's __dict__
    default.function = f  # and one through its default
    gone = weakref.ref(default), weakref.ref(f)
    del f, default
    gc.collect()
    assert gone[0]() is None and gone[1]() is None
