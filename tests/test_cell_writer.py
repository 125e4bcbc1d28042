"""The notebook cell writer.

Cells are checked as printed text (capsys) and as placed input, through a real
IPython InteractiveShell; the generated cells are then run, one after another
as notebook cells are, in a fresh interpreter that cannot import quorvia.
"""
import inspect
import json
import os
import subprocess
import sys
import textwrap

import pytest
from IPython.core.interactiveshell import InteractiveShell

import quorvia.code_generation.cell_writer as cell_writer
import quorvia.code_generation.classifier_search as classifier_search
import quorvia.code_generation.metric_snippets as metric_snippets
import quorvia.code_generation.prep_snippets as prep_snippets
import quorvia.code_generation.regressor_search as regressor_search
from quorvia.code_generation.prep_snippets import code_text

SRC = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(prep_snippets.__file__))))

SNIPPET_CELLS = [
    ("generate_find_columns_type", prep_snippets.find_columns_type,
     "categorical_columns, numerical_columns = find_columns_type(df)"),
    ("generate_numericals_summary", prep_snippets.numericals_summary,
     "numericals_summary_df = numericals_summary(df, numerical_columns)"),
    ("generate_categoricals_summary", prep_snippets.categoricals_summary,
     "categoricals_summary_df = categoricals_summary(df, categorical_columns)"),
    ("generate_skew_kurtosis_summary", prep_snippets.skew_kurtosis_summary,
     "skew_kurtosis_summary_df = skew_kurtosis_summary(df, numerical_columns)"),
    ("generate_pearson_correlation_filter", prep_snippets.pearson_correlation_filter,
     "columns_count_correlation, filtered_dataframe = pearson_correlation_filter(df, numerical_columns)"),
    ("generate_chi_square_filter", prep_snippets.chi_square_filter,
     "columns_count_correlation, filtered_dataframe = chi_square_filter(df, categorical_columns)"),
    ("generate_p_val_filter", prep_snippets.p_val_filter,
     "p_val_summary, filtered_dataframe = p_val_filter(df, target, numerical_columns)"),
    ("generate_vif_filter", prep_snippets.vif_filter,
     "vif_info, filtered_dataframe = vif_filter(df,numerical_columns)"),
    ("generate_standardize_encoder", prep_snippets.standardize_encoder,
     "encoded_dataframe = standardize_encoder(df, numerical_columns)"),
    ("generate_onehot_encoder", prep_snippets.onehot_encoder,
     "encoded_dataframe = onehot_encoder(df, categorical_columns)"),
    ("generate_robust_encoder", prep_snippets.robust_encoder,
     "encoded_dataframe = robust_encoder(df, numerical_columns)"),
    ("generate_gini_index", metric_snippets.gini_index, "gini_index_score = gini_index(y_test, y_pred)"),
]

RESULTS = "best_model_by_oot, summary_dataframe, best_model_by_script, search_object = "
R2 = "(X_train, X_test, y_train, y_test, train_r2_threshold=0.7, oot_r2_threshold=0.7, n_iter=25, cv=5)"
GINI = "(X_train, X_test, y_train, y_test, train_gini_threshold=0.7, oot_gini_threshold=0.7, n_iter=25, cv=5)"
MODEL_CELLS = [
    ("generate_find_regression_model", "xgboost", regressor_search.search_xgb_regression,
     RESULTS + "search_xgb_regression" + R2),
    ("generate_find_regression_model", "random_forest", regressor_search.search_random_forest_regression,
     RESULTS + "search_random_forest_regression" + R2),
    ("generate_find_regression_model", "linear_regression", regressor_search.search_linear_regression,
     RESULTS + "search_linear_regression" + R2),
    ("generate_find_classification_model", "xgboost", classifier_search.search_xgb_classification,
     RESULTS + "search_xgb_classification" + GINI),
    ("generate_find_classification_model", "random_forest", classifier_search.search_random_forest_classification,
     RESULTS + "search_random_forest_classification" + GINI),
    ("generate_find_classification_model", "logistic_regression",
     classifier_search.search_logistic_regression_classification,
     RESULTS + "search_logistic_regression_classification" + GINI),
]


def model_cell(search, usage):
    """A search's cell: a classification search's text calls gini_index, whose definition
    comes first; then the search's own text, an empty line and the usage line."""
    calls = code_text(metric_snippets.gini_index) + "\n" if "gini" in usage else ""
    return calls + code_text(search) + "\n" + usage


def printed_cell(capsys, generate, *args):
    capsys.readouterr()
    assert generate(*args) is None
    return capsys.readouterr().out


@pytest.mark.parametrize("generator, snippet, usage", SNIPPET_CELLS, ids=[c[0] for c in SNIPPET_CELLS])
def test_snippet_cells_are_the_code_text_an_empty_line_and_the_usage_line(capsys, generator, snippet, usage):
    text = code_text(snippet)
    assert text.startswith("def %s(" % snippet.__name__) and text.endswith("\n")
    out = printed_cell(capsys, getattr(cell_writer, generator), True)
    assert out == text + "\n" + usage + "\n"  # print adds the one final line break
    assert out.rstrip("\n").splitlines()[-2:] == ["", usage]


@pytest.mark.parametrize("generator, model_type, search, usage", MODEL_CELLS, ids=[c[1] + "-" + c[0] for c in MODEL_CELLS])
def test_find_model_cells(capsys, generator, model_type, search, usage):
    out = printed_cell(capsys, getattr(cell_writer, generator), model_type, True)
    assert out == model_cell(search, usage) + "\n"
    assert out.startswith("def gini_index(" if "classification" in generator else "def " + search.__name__ + "(")
    getattr(cell_writer, generator)(print_function=True, model_type=model_type)
    assert capsys.readouterr().out == model_cell(search, usage) + "\n"


ACCEPTED_WORDS = {
    "generate_find_regression_model": "'xgboost', 'random_forest', 'linear_regression'",
    "generate_find_classification_model": "'xgboost', 'random_forest', 'logistic_regression'",
}


@pytest.mark.parametrize(
    "generator, model_type, named",
    [
        ("generate_find_regression_model", "XGBoost", "'XGBoost'"),
        ("generate_find_regression_model", "logistic_regression", "'logistic_regression'"),
        ("generate_find_regression_model", " xgboost", "' xgboost'"),
        ("generate_find_regression_model", "random forest", "'random forest'"),
        ("generate_find_regression_model", None, "None"),
        ("generate_find_classification_model", "linear_regression", "'linear_regression'"),
        ("generate_find_classification_model", "Random_Forest", "'Random_Forest'"),
        ("generate_find_classification_model", 1, "1"),
    ],
)
def test_a_model_type_that_is_no_accepted_word_is_refused_naming_the_words(
        capsys, shell, generator, model_type, named):
    for print_function in (False, True):
        with pytest.raises(ValueError) as refused:
            getattr(cell_writer, generator)(model_type, print_function)
        assert str(refused.value) == "model_type must be one of %s, not %s" % (ACCEPTED_WORDS[generator], named)
    assert capsys.readouterr().out == ""
    assert placed(shell) is None


@pytest.fixture
def shell():
    """A real interactive shell, which get_ipython() returns while it exists."""
    InteractiveShell.clear_instance()
    instance = InteractiveShell.instance()
    instance.rl_next_input = None
    yield instance
    InteractiveShell.clear_instance()


def placed(shell):
    """The text the shell was last given for its next input (then cleared)."""
    text, shell.rl_next_input = shell.rl_next_input, None
    return text


@pytest.mark.parametrize("print_function", [None, 0, "", False, 0.0, []])
def test_a_false_print_function_places_the_cell_in_the_shell(capsys, shell, print_function):
    cell = code_text(prep_snippets.vif_filter) + "\nvif_info, filtered_dataframe = vif_filter(df,numerical_columns)"
    assert cell_writer.generate_vif_filter(print_function) is None
    assert placed(shell) == cell
    assert capsys.readouterr().out == ""


@pytest.mark.parametrize("print_function", [1, "yes", True, [0], 0.5])
def test_a_true_print_function_prints(capsys, shell, print_function):
    out = printed_cell(capsys, cell_writer.generate_gini_index, print_function)
    assert out == code_text(metric_snippets.gini_index) + "\ngini_index_score = gini_index(y_test, y_pred)\n"
    assert placed(shell) is None


def test_model_cells_are_placed_too(shell):
    cell_writer.generate_find_classification_model("random_forest")
    assert placed(shell) == model_cell(classifier_search.search_random_forest_classification, MODEL_CELLS[4][3])
    cell_writer.generate_find_regression_model(model_type="linear_regression", print_function=0)
    assert placed(shell) == code_text(regressor_search.search_linear_regression) + "\n" + MODEL_CELLS[2][3]


def test_placing_outside_a_shell_says_why_and_prints_nothing(capsys):
    InteractiveShell.clear_instance()
    with pytest.raises(AttributeError, match=r"no interactive IPython shell is running.*print_function=True"):
        cell_writer.generate_onehot_encoder()
    with pytest.raises(AttributeError, match="no interactive IPython shell is running"):
        cell_writer.make_cell_code("x = 1", False)
    assert capsys.readouterr().out == ""


def test_every_call_composes_and_hands_over_its_cell_anew(capsys, shell, monkeypatch):
    calls = []
    monkeypatch.setattr(cell_writer, "make_cell_code", lambda code, flag: calls.append((code, flag)))
    flag = ["a true value, passed on as it is"]
    cell_writer.generate_skew_kurtosis_summary(flag)
    cell_writer.generate_skew_kurtosis_summary(flag)
    cell_writer.generate_find_regression_model("xgboost", flag)
    cell = code_text(prep_snippets.skew_kurtosis_summary) + "\n" + SNIPPET_CELLS[3][2]
    assert calls[:2] == [(cell, flag), (cell, flag)] and calls[0][1] is flag and calls[2][1] is flag
    assert calls[2][0] == code_text(regressor_search.search_xgb_regression) + "\n" + MODEL_CELLS[0][3]


def test_make_cell_code_prints_or_places_the_text_as_given(capsys, shell, monkeypatch):
    cell_writer.make_cell_code("a = 1\nb = 2", True)
    assert capsys.readouterr().out == "a = 1\nb = 2\n"
    cell_writer.make_cell_code(code="c = 3", print_function=None)
    assert placed(shell) == "c = 3"
    # the shell is looked up on every placing call
    other = []
    monkeypatch.setattr(cell_writer, "get_ipython", lambda: type("Shell", (), {"set_next_input": other.append})())
    cell_writer.make_cell_code("d = 4", False)
    assert other == ["d = 4"] and placed(shell) is None


def test_the_cell_text_comes_from_the_snippet_function_bound_in_the_module(capsys, monkeypatch):
    monkeypatch.setattr(cell_writer, "vif_filter", prep_snippets.robust_encoder)
    out = printed_cell(capsys, cell_writer.generate_vif_filter, True)
    assert out.startswith(code_text(prep_snippets.robust_encoder))


EXPECTED_LIST = [
    "The available functions are :",
    "generate_categoricals_summary",
    "generate_chi_square_filter",
    "generate_find_classification_model",
    "generate_find_columns_type",
    "generate_find_regression_model",
    "generate_gini_index",
    "generate_numericals_summary",
    "generate_onehot_encoder",
    "generate_p_val_filter",
    "generate_pearson_correlation_filter",
    "generate_robust_encoder",
    "generate_skew_kurtosis_summary",
    "generate_standardize_encoder",
    "generate_vif_filter",
]


def test_show_function_list_prints_the_heading_and_the_fourteen_generators(capsys):
    assert cell_writer.show_function_list() is None
    assert capsys.readouterr().out.splitlines() == EXPECTED_LIST


def test_show_function_list_lists_the_module_members_when_called(capsys, monkeypatch):
    def generate_extra_cell(print_function=False):
        pass

    monkeypatch.setattr(cell_writer, "generate_extra_cell", generate_extra_cell, raising=False)
    monkeypatch.setattr(cell_writer, "generate_note", "a text, not a function", raising=False)
    monkeypatch.setattr(cell_writer, "generate_vif_filter", "no longer a function")
    cell_writer.show_function_list()
    lines = capsys.readouterr().out.splitlines()
    assert "generate_extra_cell" in lines and "generate_note" not in lines and "generate_vif_filter" not in lines
    assert lines.index("generate_extra_cell") == lines.index("generate_chi_square_filter") + 1


def test_module_namespace_and_definition_order():
    names = [name for name in vars(cell_writer) if not name.startswith("__")]
    assert names == [
        "getmembers", "get_ipython",
        "search_xgb_classification", "search_random_forest_classification",
        "search_logistic_regression_classification", "gini_index",
        "find_columns_type", "numericals_summary", "categoricals_summary", "skew_kurtosis_summary",
        "pearson_correlation_filter", "chi_square_filter", "vif_filter", "p_val_filter",
        "standardize_encoder", "onehot_encoder", "robust_encoder",
        "search_linear_regression", "search_xgb_regression", "search_random_forest_regression",
        "make_cell_code",
    ] + [c[0] for c in SNIPPET_CELLS] + [
        "generate_find_classification_model", "generate_find_regression_model", "show_function_list",
    ]
    assert cell_writer.vif_filter is prep_snippets.vif_filter
    assert cell_writer.gini_index is metric_snippets.gini_index
    assert cell_writer.search_xgb_regression is regressor_search.search_xgb_regression
    assert cell_writer.search_xgb_classification is classifier_search.search_xgb_classification
    assert cell_writer.getmembers is inspect.getmembers


def doc(*lines):
    return "\n" + "".join("    " + line + "\n" for line in lines) + "    "


def test_signatures_and_docstrings():
    assert str(inspect.signature(cell_writer.make_cell_code)) == "(code, print_function)"
    assert cell_writer.make_cell_code.__doc__ == doc(
        "This function is to generate a new cell or print the code based on the text that is passed to the function",
        ":param code: str - String that contains the function definition",
        ":param print_function: boolean - True to print the function instead of generating the cell",
    )
    for generator, _, _ in SNIPPET_CELLS:
        function = getattr(cell_writer, generator)
        assert str(inspect.signature(function)) == "(print_function=False)" and function.__doc__ is None
    for generator in ("generate_find_classification_model", "generate_find_regression_model"):
        assert str(inspect.signature(getattr(cell_writer, generator))) == "(model_type, print_function=False)"
    assert cell_writer.generate_find_classification_model.__doc__ == doc(
        "This function is used to get the best classification models.",
        ":param model_type: str (xgboost, random_forest, logistic_regression)",
    )
    assert cell_writer.generate_find_regression_model.__doc__ == doc(
        "This function is used to get the best regression models.",
        ":param model_type: str (xgboost, random_forest, linear_regression)",
    )
    assert str(inspect.signature(cell_writer.show_function_list)) == "()"
    assert cell_writer.show_function_list.__doc__ == doc(
        "This functions prints the list of all code generation functions that are available in Quorvia")


def python_definition(line):
    namespace = {}
    exec(line + "\n    pass\n", namespace)  # noqa: S102 - a def line written here
    return next(value for key, value in namespace.items() if key != "__builtins__")


@pytest.mark.parametrize(
    "definition, args, kwargs",
    [
        ("def make_cell_code(code, print_function):", ("x",), {}),
        ("def make_cell_code(code, print_function):", (), {"code": "x", "print": True}),
        ("def generate_gini_index(print_function=False):", (True, True), {}),
        ("def generate_gini_index(print_function=False):", (), {"print_functions": True}),
        ("def generate_find_regression_model(model_type, print_function=False):", (), {"print_function": True}),
        ("def generate_find_regression_model(model_type, print_function=False):", ("xgboost",),
         {"model_type": "xgboost"}),
        ("def show_function_list():", (1,), {}),
    ],
)
def test_wrong_calls_fail_as_python_functions_do(capsys, definition, args, kwargs):
    python = python_definition(definition)
    with pytest.raises(TypeError) as expected:
        python(*args, **kwargs)
    with pytest.raises(TypeError) as compiled:
        getattr(cell_writer, python.__name__)(*args, **kwargs)
    assert str(compiled.value) == str(expected.value)
    assert capsys.readouterr().out == ""


def test_loading_fails_without_ipython():
    script = textwrap.dedent(
        """
        import sys
        sys.modules["IPython"] = None
        try:
            import quorvia.code_generation.cell_writer
        except ImportError as error:
            print(type(error).__name__)
        """
    )
    env = dict(os.environ, PYTHONPATH=SRC)
    out = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, env=env, timeout=120)
    assert out.stdout.strip() == "ModuleNotFoundError", out.stderr


# ---------------------------------------------------------------- the cells run


NOTEBOOK_PRELUDE = """
import numpy as np
import pandas as pd

rng = np.random.default_rng(5)
df = pd.DataFrame({
    "a": rng.normal(size=80),
    "b": rng.normal(size=80),
    "colour": rng.choice(["red", "green", "blue"], 80),
    "size": rng.choice(["S", "L"], 80),
})
df["c"] = df["a"] * 0.5 + rng.normal(size=80)
target = pd.Series((df["a"] + rng.normal(scale=0.5, size=80) > 0).astype(int), name="target")
features = df[["a", "b", "c"]]
X_train, X_test = features.iloc[:56], features.iloc[56:]
y_train, y_test = target.iloc[:56], target.iloc[56:]
y_pred = (X_test["a"] > 0).astype(int)
"""


def test_generated_cells_run_one_after_another_in_a_fresh_interpreter(capsys, tmp_path):
    cells = []
    for generator, _, _ in SNIPPET_CELLS:
        cells.append(printed_cell(capsys, getattr(cell_writer, generator), True))
    for generator, model_type, _, _ in MODEL_CELLS:
        cell = printed_cell(capsys, getattr(cell_writer, generator), model_type, True)
        if model_type != "linear_regression":  # a smaller budget for the slow searches
            cell = cell.replace("n_iter=25, cv=5)", "n_iter=2, cv=2)")
        cells.append(cell)
    (tmp_path / "cells.json").write_text(json.dumps(cells))
    script = NOTEBOOK_PRELUDE + textwrap.dedent(
        """
        import json, sys, warnings
        warnings.simplefilter("ignore")
        sys.modules["quorvia"] = None  # a cell that imports the package fails here
        for cell in json.load(open(sys.argv[1])):
            exec(cell)
            print("cell ran")
        print(categorical_columns, numerical_columns, round(float(gini_index_score), 6))
        print(type(summary_dataframe).__name__, len(summary_dataframe))
        """
    )
    env = {key: value for key, value in os.environ.items() if key != "PYTHONPATH"}
    env.update(LOKY_MAX_CPU_COUNT="2", OMP_NUM_THREADS="1")
    out = subprocess.run([sys.executable, "-c", script, str(tmp_path / "cells.json")], capture_output=True,
                         text=True, env=env, timeout=600, cwd=tmp_path)
    lines = out.stdout.splitlines()
    assert lines.count("cell ran") == len(cells), out.stderr[-3000:]
    assert "['colour', 'size'] ['a', 'b', 'c']" in lines[-2]
    assert lines[-1].startswith("DataFrame ")
    closing = [line for line in lines if "models" in line]
    assert len(closing) == 6


@pytest.mark.parametrize("model_type", ["xgboost", "random_forest", "logistic_regression"])
def test_a_classification_search_cell_runs_on_its_own_in_a_fresh_interpreter(capsys, tmp_path, model_type):
    cell = printed_cell(capsys, cell_writer.generate_find_classification_model, model_type, True)
    if model_type != "logistic_regression":  # a smaller budget for the slow searches
        cell = cell.replace("n_iter=25, cv=5)", "n_iter=2, cv=2)")
    (tmp_path / "cell.py").write_text(cell)
    script = NOTEBOOK_PRELUDE + textwrap.dedent(
        """
        import sys, warnings
        warnings.simplefilter("ignore")
        sys.modules["quorvia"] = None  # a cell that imports the package fails here
        assert "gini_index" not in globals()
        exec(open(sys.argv[1]).read())
        print(gini_index.__module__, len(summary_dataframe))
        print(list(summary_dataframe.columns[:2]), summary_dataframe["test/oot_gini"].between(-1, 1).all())
        """
    )
    env = {key: value for key, value in os.environ.items() if key != "PYTHONPATH"}
    env.update(LOKY_MAX_CPU_COUNT="2", OMP_NUM_THREADS="1")
    out = subprocess.run([sys.executable, "-c", script, str(tmp_path / "cell.py")], capture_output=True,
                         text=True, env=env, timeout=600, cwd=tmp_path)
    assert out.returncode == 0, out.stderr[-3000:]
    lines = out.stdout.splitlines()
    assert len([line for line in lines if "models" in line]) == 1  # the search's closing line
    assert lines[-2] == "__main__ %d" % (25 if model_type == "logistic_regression" else 2)
    assert lines[-1] == "['train_gini', 'test/oot_gini'] True"
