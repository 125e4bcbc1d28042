"""The collaborative-filtering trainer and experiment (quorvia.training.recommsys.affinity)."""
import builtins
import contextlib
import inspect
import os
import re
import signal
import subprocess
import sys
import time
from pathlib import Path
from unittest import mock

import cornac
import joblib
import numpy as np
import pandas as pd
import pytest
from cornac.data import Dataset
from cornac.eval_methods import RatioSplit
from cornac.metrics import MAE, RMSE, Recall
from cornac.models import BPR, MF, PMF, MostPop

import quorvia
from quorvia.training.recommsys import affinity
from quorvia.training.recommsys.affinity import AffinityExperiment, TrainAffinityModel

MOD = "quorvia.training.recommsys.affinity"
NOT_FOUND = {404: "User not found"}

# Users 30, 10, 20, 40, 50 are numbered 0 to 4 by the dataset builder (order of first
# row). Their first rows carry the labels 100, 101, 103, 105, 107 (and in a default
# index 0, 1, 3, 5, 7): a row label is another user's number or none at all.
USERS = [30, 10, 30, 20, 10, 40, 20, 50]
NUMBER = {30: 0, 10: 1, 20: 2, 40: 3, 50: 4}


def table(index=None):
    return pd.DataFrame({"user_id": USERS,
                         "item_id": [7, 8, 9, 7, 9, 8, 10, 11],
                         "rating": [5, 3, 1, 4, 2, 5, 3, 1]},
                        index=index)


class Recorder:
    """A recommender whose rank answers per user: items in ranked order and their
    scores in item order, as Cornac's rank does; it records the number it is asked."""

    def __init__(self):
        self.asked = []

    def fit(self, dataset):
        self.dataset = dataset

    def rank(self, user_idx):
        self.asked.append(user_idx)
        return np.array([2, 1, 3, 0]), np.array([0.1, 0.5, 0.9, 0.3]) + user_idx


def small_models():
    return [BPR(k=4, max_iter=30, seed=1), MF(k=4, max_iter=30, seed=1),
            PMF(k=4, max_iter=30, seed=1), MostPop()]


def ratings(users=40, items=30, rows=400, seed=0):
    """`rows` distinct (user, item) pairs with ratings 1 to 5, seeded."""
    rng = np.random.default_rng(seed)
    pairs = rng.choice(users * items, size=rows, replace=False)
    return pd.DataFrame({"user_id": 1000 + pairs // items,
                         "item_id": 500 + pairs % items,
                         "rating": rng.integers(1, 6, rows)})


# ---------------------------------------------------------------- module face

def test_module_binds_the_library_names_in_order():
    names = [k for k in vars(affinity) if not k.startswith("__")]
    assert names == ["MF", "PMF", "BPR", "recomm_metrics", "joblib", "cornac", "RatioSplit",
                     "Dataset", "TrainAffinityModel", "AffinityExperiment"]
    assert (affinity.MF, affinity.PMF, affinity.BPR) == (MF, PMF, BPR)
    assert affinity.recomm_metrics is cornac.metrics and affinity.cornac is cornac
    assert affinity.joblib is joblib
    assert (affinity.RatioSplit, affinity.Dataset) == (RatioSplit, Dataset)


@pytest.mark.parametrize("blocked", ["joblib", "cornac.metrics", "cornac.eval_methods"])
def test_module_fails_to_load_without_a_library_it_imports(blocked):
    root = os.path.dirname(os.path.dirname(os.path.abspath(quorvia.__file__)))
    code = (f"import sys\nsys.modules[{blocked!r}] = None\n"
            "try:\n    import quorvia.training.recommsys.affinity\n"
            "except ImportError as e:\n    print(type(e).__name__, e.name)\n")
    done = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True,
                          timeout=300, env=dict(os.environ, PYTHONPATH=root))
    assert done.stdout.split() == ["ModuleNotFoundError", blocked], done.stderr


@pytest.mark.parametrize("cls, params, methods", [
    (TrainAffinityModel, ["model", "item_user_df", "use_id_name", "df_formate"],
     {"run", "predict", "save_model"}),
    (AffinityExperiment, ["models", "item_user_df", "metrics_list", "ratio_split", "df_formate"],
     {"run"}),
])
def test_classes_are_plain_and_document_their_parameters(cls, params, methods):
    assert cls.__bases__ == (object,)
    assert cls.__module__ == MOD
    assert {k for k in vars(cls) if not k.startswith("__")} == methods
    assert list(inspect.signature(cls.__init__).parameters)[1:] == params
    doc = cls.__doc__
    for p in params:
        assert sum(line.startswith(f":param {p}:") for line in doc.splitlines()) == 1, p
    assert "cornac.readthedocs.io/en/stable/api_ref/models.html" in doc
    assert "cornac.readthedocs.io/en/stable/api_ref/data.html" in doc


def test_experiment_is_described_as_a_wrapper_of_the_library_experiment():
    assert "Wrapper around the Cornac experiment" in AffinityExperiment.__doc__
    assert "user id, product id, rating" in TrainAffinityModel.__doc__


def test_method_signatures_read_as_python_ones():
    sig = {name: str(inspect.signature(getattr(TrainAffinityModel, name)))
           for name in ["__init__", "run", "predict", "save_model"]}
    assert sig == {"__init__": "(self, model, item_user_df, use_id_name, df_formate='UIR')",
                   "run": "(self)", "predict": "(self, user_idx, top_k=10)",
                   "save_model": "(self, filename)"}
    assert str(inspect.signature(AffinityExperiment.__init__)) == (
        "(self, models, item_user_df, metrics_list, ratio_split=0.2, df_formate='UIR')")


class Twin:
    """Python classes with the same signatures: the interpreter's own messages."""

    class TrainAffinityModel:
        def __init__(self, model, item_user_df, use_id_name, df_formate="UIR"):
            pass

        def run(self):
            pass

        def predict(self, user_idx, top_k=10):
            pass

        def save_model(self, filename):
            pass

    class AffinityExperiment:
        def __init__(self, models, item_user_df, metrics_list, ratio_split=0.2, df_formate="UIR"):
            pass

        def run(self):
            pass


@pytest.mark.parametrize("call", [
    lambda T, E, t, e: t.predict(),
    lambda T, E, t, e: t.predict(30, 2, 3),
    lambda T, E, t, e: t.predict(30, k=2),
    lambda T, E, t, e: t.predict(30, user_idx=30),
    lambda T, E, t, e: t.predict(top_k=3),
    lambda T, E, t, e: t.run(1),
    lambda T, E, t, e: t.run(self=t),
    lambda T, E, t, e: t.save_model(),
    lambda T, E, t, e: t.save_model("a", "b"),
    lambda T, E, t, e: T.predict(),
    lambda T, E, t, e: T(),
    lambda T, E, t, e: T(None),
    lambda T, E, t, e: T(None, None),
    lambda T, E, t, e: T(None, None, None, "UIR", 1),
    lambda T, E, t, e: T(None, None, "user_id", fmt="UIR"),
    lambda T, E, t, e: E([], None),
    lambda T, E, t, e: E([], None, [], 0.2, "UIR", 1),
    lambda T, E, t, e: E([], None, [], models=[]),
    lambda T, E, t, e: e.run(1, 2),
])
def test_argument_errors_read_as_the_interpreters(call):
    twin = (Twin.TrainAffinityModel, Twin.AffinityExperiment,
            Twin.TrainAffinityModel(None, None, None), Twin.AffinityExperiment(None, None, None))
    ours = (TrainAffinityModel, AffinityExperiment,
            TrainAffinityModel(Recorder(), table(), "user_id"),
            AffinityExperiment([], table(), []))
    with pytest.raises(TypeError) as expected:
        call(*twin)
    with pytest.raises(TypeError) as raised:
        call(*ours)
    assert str(raised.value) == str(expected.value).replace("Twin.", "")


def test_every_parameter_can_be_passed_by_keyword():
    frame = table()
    trainer = TrainAffinityModel(df_formate="UIR", use_id_name="user_id", item_user_df=frame,
                                 model=Recorder())
    assert trainer.predict(top_k=1, user_idx=20) == {"Items": [2], "Confidence": [0.9 + 2]}
    experiment = AffinityExperiment(df_formate="UIR", ratio_split=0.25, metrics_list=[],
                                    item_user_df=frame, models=[])
    assert experiment.rs.test_size == 2


# ---------------------------------------------------------------- trainer construction

@pytest.mark.parametrize("index", [None, range(100, 108), list("abcdefgh")])
def test_trainer_holds_rows_dataset_and_users_under_the_builders_numbers(index):
    frame = table(index)
    model = Recorder()
    trainer = TrainAffinityModel(model, frame, "user_id")
    assert list(vars(trainer))[:5] == ["model", "data", "dataset", "use_id_name", "usr_idx_map"]
    assert trainer.model is model and trainer.use_id_name == "user_id"
    assert trainer.data == list(zip(USERS, frame["item_id"], frame["rating"]))
    assert all(type(row) is tuple for row in trainer.data)
    assert isinstance(trainer.dataset, Dataset)
    assert dict(trainer.dataset.uid_map) == NUMBER
    umap = trainer.usr_idx_map
    assert isinstance(umap, pd.Series) and umap.name == "user_id"
    assert umap.tolist() == [30, 10, 20, 40, 50]
    assert umap.index.tolist() == [0, 1, 2, 3, 4]
    assert all(NUMBER[user] == label for label, user in umap.items())


def test_trainer_leaves_the_callers_table_alone_and_keeps_its_own_copy():
    frame = table(range(100, 108))
    before = frame.copy(deep=True)
    trainer = TrainAffinityModel(Recorder(), frame, "user_id")
    pd.testing.assert_frame_equal(frame, before)
    assert list(frame["user_id"]) == USERS  # all rows of the repeated users are kept
    frame.loc[100, "user_id"] = 99
    frame.drop(index=[101], inplace=True)
    assert trainer.data[0] == (30, 7, 5) and len(trainer.data) == 8
    assert trainer.usr_idx_map.tolist() == [30, 10, 20, 40, 50]
    assert trainer.predict(30)["Items"] == [2, 1, 3, 0]


def test_trainer_reads_a_table_with_timestamps_in_its_layout():
    frame = table().assign(stamp=range(8))
    trainer = TrainAffinityModel(Recorder(), frame, "user_id", "UIRT")
    assert trainer.dataset.timestamps.tolist() == list(range(8))
    assert trainer.usr_idx_map.tolist() == [30, 10, 20, 40, 50]


@pytest.mark.parametrize("frame, user_column, layout, error, words", [
    (table(), "customer", "UIR", KeyError, "customer"),
    (table(), "item_id", "UIR", ValueError, "'item_id' is not the user column of the table: in "
                                            "the layout 'UIR' the users are read from its first "
                                            "column, 'user_id'"),
    (table().rename(columns={"item_id": "user_id"}), "user_id", "UIR", ValueError,
     "must name one column of the table; it selects 2 columns"),
    (table(), "user_id", "UIX", ValueError, "UIX data format is not in valid formats"),
    (table().iloc[:0], "user_id", "UIR", ValueError, "data is empty"),
])
def test_trainer_refuses_a_table_it_cannot_read(frame, user_column, layout, error, words):
    with pytest.raises(error) as raised:
        TrainAffinityModel(Recorder(), frame, user_column, layout)
    assert words in str(raised.value)


def test_trainer_calls_the_dataset_builder_it_finds_in_the_module():
    with mock.patch(f"{MOD}.Dataset", wraps=Dataset) as builder:
        trainer = TrainAffinityModel(Recorder(), table(), "user_id", "UIR")
    builder.build.assert_called_once_with(trainer.data, fmt="UIR")


# ---------------------------------------------------------------- run

@pytest.mark.filterwarnings("ignore:Model is already fitted")
def test_run_trains_the_model_in_place_and_returns_it_each_time():
    model = MF(k=3, max_iter=5, seed=1)
    trainer = TrainAffinityModel(model, table(), "user_id")
    with mock.patch.object(model, "fit", wraps=model.fit) as fit:
        assert trainer.run() is model
        assert trainer.run() is model
    assert fit.call_args_list == [mock.call(trainer.dataset)] * 2
    assert model.is_fitted and model.num_users == 5


# ---------------------------------------------------------------- predict

@pytest.mark.parametrize("index", [None, range(100, 108)])
def test_predict_ranks_the_user_it_was_asked_about(index):
    model = Recorder()
    trainer = TrainAffinityModel(model, table(index), "user_id")
    for user in [20, 50, 30, 10, 40]:
        model.asked.clear()
        answer = trainer.predict(user)
        assert model.asked == [NUMBER[user]], user
        items, scores = Recorder().rank(NUMBER[user])
        assert answer == {"Items": list(items), "Confidence": list(scores[items])}


def test_predict_gives_each_listed_item_its_own_score_in_the_items_order():
    answer = TrainAffinityModel(Recorder(), table(), "user_id").predict(30, 3)
    # user 30 is number 0: items ranked [2, 1, 3, 0], scores by item [0.1, 0.5, 0.9, 0.3]
    assert answer == {"Items": [2, 1, 3], "Confidence": [0.9, 0.5, 0.3]}
    assert list(answer) == ["Items", "Confidence"]
    assert type(answer) is dict
    assert type(answer["Items"]) is list and type(answer["Confidence"]) is list


@pytest.mark.parametrize("model", small_models(), ids=lambda m: type(m).__name__)
def test_predict_on_trained_cornac_models(model):
    frame = ratings()
    trainer = TrainAffinityModel(model, frame, "user_id")
    assert trainer.predict(int(frame["user_id"][0])) == NOT_FOUND  # not trained yet
    trainer.run()
    users = frame["user_id"].unique()[:6]
    for user in users:
        answer = trainer.predict(user, 5)
        items, scores = model.rank(user_idx=trainer.dataset.uid_map[user])
        assert answer["Items"] == list(items[:5])
        assert answer["Confidence"] == [scores[i] for i in items[:5]]
        assert answer["Confidence"] == sorted(answer["Confidence"], reverse=True)
    full = trainer.predict(users[0], None)
    assert sorted(full["Items"]) == list(range(trainer.dataset.num_items))


def test_a_model_that_tells_users_apart_answers_each_its_own_items():
    frame = ratings(users=20, items=40, rows=300, seed=2)
    trainer = TrainAffinityModel(MF(k=6, max_iter=200, seed=3), frame, "user_id")
    trainer.run()
    answers = {u: trainer.predict(u, 5)["Items"] for u in frame["user_id"].unique()}
    assert len({tuple(a) for a in answers.values()}) > 1


@pytest.mark.parametrize("top_k, items", [
    (0, []), (1, [2]), (3, [2, 1, 3]), (4, [2, 1, 3, 0]), (100, [2, 1, 3, 0]),
    (None, [2, 1, 3, 0]), (-1, [2, 1, 3]), (-4, []), (np.int64(2), [2, 1]), (True, [2]),
])
def test_predict_cuts_as_slicing_does(top_k, items):
    answer = TrainAffinityModel(Recorder(), table(), "user_id").predict(30, top_k)
    scores = [0.1, 0.5, 0.9, 0.3]
    assert answer == {"Items": items, "Confidence": [scores[i] for i in items]}


@pytest.mark.parametrize("user, top_k", [
    (12, 10), ("30", 10), (30.5, 10), (np.nan, 10), (None, 10), (pd.NA, 10), ([30], 10),
    (30, 2.5), (30, "2"), (30, [2]),
])
def test_predict_answers_not_found_when_it_cannot_answer(user, top_k):
    answer = TrainAffinityModel(Recorder(), table(), "user_id").predict(user, top_k)
    assert answer == NOT_FOUND and type(answer) is dict
    assert [type(k) for k in answer] == [int]


@pytest.mark.parametrize("user", [30.0, np.int64(30), np.float32(30)])
def test_predict_finds_an_id_that_equals_a_users_id(user):
    model = Recorder()
    assert TrainAffinityModel(model, table(), "user_id").predict(user, 1)["Items"] == [2]
    assert model.asked == [0]


@pytest.mark.parametrize("column, found", [
    (["a", None, "b", None], ["a", "b"]),
    ([1.5, np.nan, 2.5, np.nan], [1.5, 2.5]),
])
def test_a_missing_user_id_is_never_found(column, found):
    frame = pd.DataFrame({"user_id": column, "item_id": [1, 2, 3, 4], "rating": [1, 2, 3, 4]})
    model = Recorder()
    trainer = TrainAffinityModel(model, frame, "user_id")
    for missing in [None, np.nan, float("nan"), trainer.data[1][0]]:
        assert trainer.predict(missing) == NOT_FOUND
    for user in found:
        model.asked.clear()
        assert "Items" in trainer.predict(user)
        assert model.asked == [trainer.dataset.uid_map[user]]
    assert trainer.usr_idx_map.isna().sum() == 1


def test_predict_follows_a_user_map_assigned_later():
    model = Recorder()
    trainer = TrainAffinityModel(model, table(), "user_id")
    trainer.usr_idx_map = pd.Series([20, 30], index=[3, 1], name="user_id")
    trainer.predict(30)
    assert model.asked == [1]
    assert trainer.predict(10) == NOT_FOUND


@pytest.mark.parametrize("raised", [KeyboardInterrupt, SystemExit])
def test_interruptions_pass_through_predict(raised):
    model = Recorder()
    model.rank = mock.Mock(side_effect=raised)
    trainer = TrainAffinityModel(model, table(), "user_id")
    with pytest.raises(raised):
        trainer.predict(30)


def test_predict_swallows_errors_without_printing(capsys):
    model = Recorder()
    model.rank = mock.Mock(side_effect=RuntimeError("boom"))
    assert TrainAffinityModel(model, table(), "user_id").predict(30) == NOT_FOUND
    assert capsys.readouterr() == ("", "")


# ---------------------------------------------------------------- save_model

def trained(frame=None, seed=1):
    frame = table() if frame is None else frame
    trainer = TrainAffinityModel(MF(k=3, max_iter=20, seed=seed), frame, "user_id")
    trainer.run()
    return trainer


def test_save_model_writes_the_model_and_the_user_map_and_says_so(in_tmp, capsys):
    trainer = trained()
    assert trainer.save_model("cf") is None
    assert capsys.readouterr().out == "\n cf.pkl cf_user_idx_map.csv files had been saved !\n"
    assert sorted(os.listdir(in_tmp)) == ["cf.pkl", "cf_user_idx_map.csv"]
    assert (in_tmp / "cf_user_idx_map.csv").read_text() == (
        ",user_id\n0,30\n1,10\n2,20\n3,40\n4,50\n")
    loaded = joblib.load(in_tmp / "cf.pkl")
    for user in NUMBER.values():
        got, want = loaded.rank(user_idx=user), trainer.model.rank(user_idx=user)
        assert np.array_equal(got[0], want[0]) and np.array_equal(got[1], want[1])
    back = pd.read_csv(in_tmp / "cf_user_idx_map.csv", index_col=0)["user_id"]
    for label, user in back.items():  # the saved map takes a reader to the model's user
        assert np.array_equal(loaded.rank(user_idx=label)[0], trainer.predict(user, None)["Items"])


def test_save_model_prints_through_the_builtin_print(in_tmp):
    with mock.patch.object(builtins, "print") as printed:
        trained().save_model(str(in_tmp / "m"))
    printed.assert_called_once_with("\n", f"{in_tmp}/m.pkl",
                                    f"{in_tmp}/m_user_idx_map.csv files had been saved !")


def test_save_model_twice_replaces_both_files(in_tmp, capsys):
    trained().save_model("cf")
    other = table()
    other["user_id"] = [7, 7, 8, 8, 9, 9, 9, 9]
    second = trained(other, seed=2)
    second.save_model("cf")
    assert (in_tmp / "cf_user_idx_map.csv").read_text() == ",user_id\n0,7\n1,8\n2,9\n"
    assert joblib.load(in_tmp / "cf.pkl").num_users == 3
    assert sorted(os.listdir(in_tmp)) == ["cf.pkl", "cf_user_idx_map.csv"]


def test_saved_files_get_the_permissions_of_new_files(in_tmp):
    mask = os.umask(0o022)
    try:
        trained().save_model("cf")
    finally:
        os.umask(mask)
    for name in ["cf.pkl", "cf_user_idx_map.csv"]:
        assert (in_tmp / name).stat().st_mode & 0o777 == 0o644


@pytest.mark.parametrize("prefix, error", [
    (7, TypeError), (Path("cf"), TypeError), (b"cf", TypeError),
    ("no_such_folder/cf", FileNotFoundError),
])
def test_save_model_refuses_before_writing_anything(in_tmp, capsys, prefix, error):
    trainer = trained()
    with pytest.raises(error) as raised:
        trainer.save_model(prefix)
    assert list(in_tmp.iterdir()) == []
    assert capsys.readouterr().out == ""
    if error is FileNotFoundError:
        assert raised.value.filename == "no_such_folder/cf.pkl"


def test_a_failed_model_write_leaves_the_earlier_files_intact(in_tmp, capsys):
    first = trained()
    first.save_model("cf")
    before = {p.name: p.read_bytes() for p in in_tmp.iterdir()}
    capsys.readouterr()

    def half_written(value, name):
        Path(name).write_bytes(b"partial")
        raise OSError("disk full")

    with mock.patch(f"{MOD}.joblib") as lib:
        lib.dump.side_effect = half_written
        with pytest.raises(OSError, match="disk full"):
            trained(seed=5).save_model("cf")
    assert {p.name: p.read_bytes() for p in in_tmp.iterdir()} == before
    assert capsys.readouterr().out == ""
    assert joblib.load(in_tmp / "cf.pkl").num_users == 5


def listing(folder):
    """Every entry of the folder, hidden ones too: a file's bytes, or "folder"."""
    return {p.name: (p.read_bytes() if p.is_file() else "folder") for p in Path(folder).iterdir()}


def disk_full_while_the_map_is_written():
    return mock.patch.object(pd.Series, "to_csv", side_effect=OSError(28, "No space left on device"))


def a_folder_on_the_maps_name():
    if os.path.isfile("cf_user_idx_map.csv"):
        os.remove("cf_user_idx_map.csv")
    os.mkdir("cf_user_idx_map.csv")
    return contextlib.nullcontext()


def refused_rename(ending):
    """os.replace refusing to give a file a name that ends with `ending`."""
    real = os.replace

    def replace(src, dst, **kwargs):
        if str(dst).endswith(ending):
            raise PermissionError(1, "Operation not permitted", dst)
        return real(src, dst, **kwargs)
    return lambda: mock.patch.object(os, "replace", replace)


def refused_map_rename_without_hard_links():
    """The map's rename refused in a folder whose file system has no hard links."""
    stack = contextlib.ExitStack()
    stack.enter_context(refused_rename("_user_idx_map.csv")())
    stack.enter_context(mock.patch.object(os, "link", side_effect=OSError(1, "Operation not permitted")))
    return stack


# Failures on the way to a saved pair, each once the model's file has been written.
SAVE_FAILURES = [
    ("disk full while the map is written", disk_full_while_the_map_is_written, OSError, "No space left"),
    ("a folder on the map's name", a_folder_on_the_maps_name, IsADirectoryError,
     "a folder has the name of a file the model is saved to"),
    ("the map's rename refused", refused_rename("_user_idx_map.csv"), PermissionError, "not permitted"),
    ("the model's rename refused", refused_rename(".pkl"), PermissionError, "not permitted"),
    ("the map's rename refused, no hard links", refused_map_rename_without_hard_links, PermissionError,
     "not permitted"),
]


@pytest.mark.parametrize("failure, error, words", [f[1:] for f in SAVE_FAILURES], ids=[f[0] for f in SAVE_FAILURES])
def test_a_failed_save_leaves_the_earlier_pair_byte_for_byte(in_tmp, capsys, failure, error, words):
    trained().save_model("cf")
    other = table()
    other["user_id"] = [7, 7, 8, 8, 9, 9, 9, 9]
    second = trained(other, seed=2)
    capsys.readouterr()
    with failure():
        before = listing(in_tmp)
        with pytest.raises(error, match=words):
            second.save_model("cf")
    assert listing(in_tmp) == before  # and no new file is left beside them
    assert joblib.load(in_tmp / "cf.pkl").num_users == 5  # the earlier model
    assert capsys.readouterr().out == ""


@pytest.mark.parametrize("failure, error, words", [f[1:] for f in SAVE_FAILURES], ids=[f[0] for f in SAVE_FAILURES])
def test_a_failed_first_save_leaves_nothing_behind(in_tmp, capsys, failure, error, words):
    trainer = trained()
    with failure():
        before = listing(in_tmp)
        with pytest.raises(error, match=words):
            trainer.save_model("cf")
    assert listing(in_tmp) == before
    assert capsys.readouterr().out == ""


def test_a_saved_pair_is_written_to_disk_before_it_takes_its_names(in_tmp):
    synced, renamed = [], []
    real_fsync, real_replace = os.fsync, os.replace

    def fsync(fd):
        synced.append(os.readlink(f"/proc/self/fd/{fd}"))
        return real_fsync(fd)

    def replace(src, dst, **kwargs):
        renamed.append((os.path.abspath(src), dst))
        return real_replace(src, dst, **kwargs)

    with mock.patch.object(os, "fsync", fsync), mock.patch.object(os, "replace", replace):
        trained().save_model("cf")
    assert [dst for _, dst in renamed] == ["cf.pkl", "cf_user_idx_map.csv"]
    # both new files were on disk, under their own names in the same folder, before either rename
    assert sorted(synced) == sorted(src for src, _ in renamed)
    assert all(os.path.dirname(src) == str(in_tmp) for src, _ in renamed)
    assert sorted(os.listdir(in_tmp)) == ["cf.pkl", "cf_user_idx_map.csv"]


def test_save_model_hands_the_library_the_model_and_the_map(in_tmp):
    trainer = trained()
    with mock.patch(f"{MOD}.joblib", wraps=joblib) as lib, \
            mock.patch.object(pd.Series, "to_csv", autospec=True,
                              side_effect=pd.Series.to_csv) as to_csv:
        trainer.save_model("cf")
    (model, written), kwargs = lib.dump.call_args
    assert model is trainer.model and kwargs == {}
    assert os.path.dirname(os.path.abspath(written)) == str(in_tmp)
    (series, written), kwargs = to_csv.call_args
    assert series is trainer.usr_idx_map and kwargs == {"index": True}


# A save of the prefix "cf" in a process of its own, stopped at a chosen point: while it
# pickles the model (after 1.6 MB of it), it writes the file named by argv[2] and waits
# to be killed; at the map's rename (the model already renamed) it kills itself.
SAVE_STOPPED = """
import os, signal, sys, time
import numpy as np, pandas as pd
from cornac.models import MF
from quorvia.training.recommsys.affinity import TrainAffinityModel

prefix, stop = sys.argv[1], sys.argv[2]

class Stall:
    def __reduce__(self):
        open(stop, "w").close()
        time.sleep(600)

trainer = TrainAffinityModel(MF(k=3, max_iter=20, seed=1), pd.DataFrame(
    {"user_id": [30, 10, 30, 20], "item_id": [7, 8, 9, 7], "rating": [5, 3, 1, 4]}), "user_id")
trainer.run()
if stop == "at the map's rename":
    real = os.replace
    def replace(src, dst):
        if dst.endswith("_user_idx_map.csv"):
            os.kill(os.getpid(), signal.SIGKILL)
        return real(src, dst)
    os.replace = replace
else:
    trainer.model = [trainer.model, np.arange(200_000.0), Stall()]
trainer.save_model(prefix)
"""


@pytest.fixture
def stopped_save(tmp_path_factory):
    """Starts a save of `prefix` in the working folder and returns its process once it has
    stopped where asked: alive while it pickles, dead at the map's rename. Killed at the end."""
    markers = tmp_path_factory.mktemp("markers")
    root = os.path.dirname(os.path.dirname(os.path.abspath(quorvia.__file__)))
    started = []

    def start(prefix, stop):
        marker = stop if stop == "at the map's rename" else str(markers / str(len(started)))
        save = subprocess.Popen([sys.executable, "-c", SAVE_STOPPED, prefix, marker],
                                env=dict(os.environ, PYTHONPATH=root), stderr=subprocess.PIPE)
        started.append(save)
        if stop == "at the map's rename":
            assert save.wait(timeout=300) == -signal.SIGKILL, save.stderr.read()
            return save
        deadline = time.monotonic() + 300
        while not os.path.exists(marker):
            assert save.poll() is None and time.monotonic() < deadline, save.stderr.read()
            time.sleep(0.05)
        return save

    yield start
    for save in started:
        killed(save)


def killed(save):
    save.kill()
    save.wait(timeout=60)


HEX = "0123456789abcdef" * 2
LOOK_ALIKES = [  # the user's files, which the save's temporaries are not named like
    ".cf.pkl.backup.tmp", f".cf.pkl.{HEX[:31]}.tmp", f".cf.pkl.{HEX.upper()}.tmp", f"cf.pkl.{HEX}.tmp",
    f".cf.pkl.{HEX}.tmp.keep", f".cf.pkl.{HEX}.bak", f".cf_user_idx_map.csv.{HEX}.old~", f".xcf.pkl.{HEX}.tmp"]


def hidden(folder):
    """The hidden files of the folder, with their hexadecimal parts as *."""
    return sorted(re.sub("[0-9a-f]{32}", "*", name) for name in os.listdir(folder)
                  if name.startswith(".") and name not in LOOK_ALIKES)


def one_named(folder, shape):
    """The one file of the folder named `shape` with 32 hexadecimal digits in place of *."""
    (path,) = [p for p in Path(folder).iterdir() if re.fullmatch(re.escape(shape).replace(r"\*", "[0-9a-f]{32}"),
                                                                p.name)]
    return path


def test_a_save_removes_what_killed_saves_of_its_prefix_left_and_nothing_else(in_tmp, capsys, stopped_save):
    for name in LOOK_ALIKES:
        (in_tmp / name).write_text("mine")
    (in_tmp / "cf.pkl").write_text("an earlier model")
    (in_tmp / "cf_user_idx_map.csv").write_text("an earlier map")
    killed(stopped_save("other", "pickling"))
    killed(stopped_save("cf", "pickling"))
    assert hidden(in_tmp) == [".cf.pkl.*.tmp", ".other.pkl.*.tmp"]
    assert one_named(in_tmp, ".cf.pkl.*.tmp").stat().st_size > 1_500_000  # killed halfway through the model
    # the next save of the prefix removes that, and is killed between its renames
    stopped_save("cf", "at the map's rename")
    assert hidden(in_tmp) == [".cf.pkl.*.old", ".cf_user_idx_map.csv.*.old", ".cf_user_idx_map.csv.*.tmp",
                              ".other.pkl.*.tmp"]
    assert one_named(in_tmp, ".cf.pkl.*.old").read_text() == "an earlier model"

    trained().save_model("cf")
    assert hidden(in_tmp) == [".other.pkl.*.tmp"]  # another prefix's are not this save's to remove
    assert all((in_tmp / name).read_text() == "mine" for name in LOOK_ALIKES)
    assert joblib.load(in_tmp / "cf.pkl").num_users == 5
    assert (in_tmp / "cf_user_idx_map.csv").read_text() == ",user_id\n0,30\n1,10\n2,20\n3,40\n4,50\n"
    trained().save_model("other")
    assert hidden(in_tmp) == []


def test_a_save_keeps_the_temporaries_of_a_save_still_running(in_tmp, capsys, stopped_save):
    running = stopped_save("cf", "pickling")
    live = one_named(in_tmp, ".cf.pkl.*.tmp")
    trained().save_model("cf")
    assert live.exists()
    killed(running)
    trained().save_model("cf")
    assert not live.exists()
    assert sorted(os.listdir(in_tmp)) == ["cf.pkl", "cf_user_idx_map.csv"]


def test_an_empty_temporary_of_a_moment_ago_may_be_a_save_about_to_lock_it(in_tmp, capsys):
    names = {age: f".cf.pkl.{HEX[:28]}{age:04d}.tmp" for age in (0, 30, 90, 3600)}
    for age, name in names.items():
        (in_tmp / name).write_bytes(b"")
        os.utime(in_tmp / name, (time.time() - age, time.time() - age))
    (in_tmp / f".cf.pkl.{HEX[:28]}9999.tmp").write_bytes(b"written")  # written, so locked had it been live
    trained().save_model("cf")
    assert sorted(os.listdir(in_tmp)) == sorted(["cf.pkl", "cf_user_idx_map.csv", names[0], names[30]])


def test_only_regular_files_are_taken_for_leftovers(in_tmp, capsys):
    # named as the save names its temporaries, but a pipe (which an open for reading would
    # wait on) and a link to the user's own file
    (in_tmp / "mine").write_text("mine")
    os.mkfifo(in_tmp / f".cf.pkl.{HEX}.tmp")
    os.symlink(in_tmp / "mine", in_tmp / f".cf.pkl.{HEX}.old")
    trained().save_model("cf")
    assert sorted(os.listdir(in_tmp)) == sorted([f".cf.pkl.{HEX}.old", f".cf.pkl.{HEX}.tmp", "cf.pkl",
                                                 "cf_user_idx_map.csv", "mine"])
    assert (in_tmp / "mine").read_text() == "mine"


# ---------------------------------------------------------------- experiment

def test_experiment_holds_models_rows_metrics_and_a_ratio_split():
    frame = ratings()
    before = frame.copy(deep=True)
    models, metrics = small_models(), [RMSE(), Recall(k=5)]
    experiment = AffinityExperiment(models, frame, metrics, 0.25)
    assert list(vars(experiment)) == ["models", "data", "metrics", "rs"]
    assert experiment.models is models and experiment.metrics is metrics
    assert experiment.data == list(frame.itertuples(index=False, name=None))
    rs = experiment.rs
    assert isinstance(rs, RatioSplit)
    assert rs.data is experiment.data and rs.test_size == 100 and rs.train_size == 300
    assert rs.exclude_unknowns is False and rs.verbose is True and rs.fmt == "UIR"
    pd.testing.assert_frame_equal(frame, before)


def test_experiment_hands_the_split_its_arguments(capsys):
    with mock.patch(f"{MOD}.RatioSplit") as split:
        experiment = AffinityExperiment([], table(), [], 0.3, "UIRT")
    split.assert_called_once_with(data=experiment.data, test_size=0.3, exclude_unknowns=False,
                                  verbose=True, fmt="UIRT")
    assert experiment.rs is split.return_value


def test_experiment_reads_the_table_in_its_layout():
    frame = table().assign(stamp=[50, 10, 20, 30, 40, 60, 70, 80])
    rs = AffinityExperiment([], frame, [], 0.25, "UIRT").rs
    assert rs.fmt == "UIRT" and rs.train_set.timestamps is not None
    assert sorted(rs.train_set.timestamps.tolist() + rs.test_set.timestamps.tolist()) == \
        [10, 20, 30, 40, 50, 60, 70, 80]
    with pytest.raises(ValueError, match="UIX data format"):
        AffinityExperiment([], table(), [], 0.25, "UIX")


def test_experiment_runs_cornac_models_and_reports_through_the_library(in_tmp, capsys):
    np.random.seed(0)
    experiment = AffinityExperiment(small_models(), ratings(), [MAE(), RMSE(), Recall(k=5)])
    assert experiment.run() is None
    out = capsys.readouterr().out
    assert "TEST:" in out
    for label in ["BPR", "MF", "PMF", "MostPop", "MAE", "RMSE", "Recall@5"]:
        assert label in out
    assert len(list(in_tmp.glob("CornacExp-*.log"))) == 1


def test_each_run_builds_a_new_experiment_on_the_same_split(in_tmp, capsys):
    experiment = AffinityExperiment([MostPop()], ratings(), [Recall(k=3)])
    with mock.patch(f"{MOD}.cornac") as lib:
        experiment.run()
        experiment.run()
    assert lib.Experiment.call_args_list == [mock.call(
        eval_method=experiment.rs, models=experiment.models, metrics=experiment.metrics,
        user_based=True)] * 2
    assert lib.Experiment.return_value.run.call_args_list == [mock.call()] * 2


def test_experiment_run_lets_library_errors_through(in_tmp):
    experiment = AffinityExperiment(5, ratings(), [Recall(k=3)])
    with pytest.raises(ValueError, match="models have to be an array"):
        experiment.run()
