// Collaborative filtering on a table of (user id, item id, rating) rows,
// through Cornac. TrainAffinityModel trains one recommender on the whole
// table, answers a user's top items with their scores and saves the trained
// recommender with the table of its users; AffinityExperiment compares
// several recommenders on a ratio split of such a table.
//
// Cornac numbers the users of a dataset itself, 0, 1, 2, ... in the order of
// their first row, and its recommenders rank by that number. The trainer's
// user map (`usr_idx_map`) is labelled with those numbers, so that predict
// hands rank the number of the user it was asked about and the saved CSV
// tells a reader of the saved model which user each number stands for.
#include "pyglue/function.hpp"
#include "pyglue/module.hpp"
#include "pyglue/pyglue.hpp"

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace py = pybind11;
using namespace pyglue;

namespace {

constexpr const char* kTrainerDoc =
    "Train a Cornac recommender on a table of interactions, ask it for a user's top items and "
    "save it.\n"
    "\n"
    ":param model: Cornac model - the final model to train (models: "
    "https://cornac.readthedocs.io/en/stable/api_ref/models.html)\n"
    ":param item_user_df: DataFrame - interactions in the layout user id, product id, rating\n"
    ":param use_id_name: String - name of the user id column of item_user_df\n"
    ":param df_formate: String - layout code of the table, \"UIR\" by default (layouts: "
    "https://cornac.readthedocs.io/en/stable/api_ref/data.html)";

constexpr const char* kExperimentDoc =
    "Wrapper around the Cornac experiment: compares several models on a ratio split of a table "
    "of interactions.\n"
    "\n"
    ":param models: List - Cornac models to compare (models: "
    "https://cornac.readthedocs.io/en/stable/api_ref/models.html)\n"
    ":param item_user_df: DataFrame - interactions in the layout user id, product id, rating\n"
    ":param metrics_list: List - Cornac metrics to report\n"
    ":param ratio_split: Float - share of the interactions held out for testing, from 0 to 1\n"
    ":param df_formate: String - layout code of the table, \"UIR\" by default (layouts: "
    "https://cornac.readthedocs.io/en/stable/api_ref/data.html)";

// Where predict finds a user's number: the map it was built from and a dict
// from each user id to the label of its first entry in that map.
constexpr const char* kLookupAttr = "_usr_idx_lookup";


// The rows of the table as plain tuples in column order, without labels.
py::list row_list(py::handle frame) {
    return py::list(
        frame.attr("itertuples")(py::arg("index") = false, py::arg("name") = py::none()));
}

// repr(o), as an error message quotes a value.
std::string repr_text(py::handle o) { return text_of(py::repr(o)); }

// ---------------------------------------------------------------- the user map

// The user-id column of the table, which must be the column the dataset
// builder reads its users from: the first one in every layout it knows.
py::object user_column(py::handle frame, py::handle use_id_name, py::handle layout) {
    py::object column = frame[use_id_name];
    py::object columns = frame.attr("columns");
    if (!py::isinstance(column, py::module_::import("pandas").attr("Series"))) {
        raise(PyExc_ValueError, "use_id_name " + repr_text(use_id_name) +
                                    " must name one column of the table; it selects " +
                                    text_of(py::int_(py::len(column.attr("columns")))) + " columns");
    }
    py::object position = columns.attr("get_loc")(use_id_name);
    if (!eq_true(position, py::int_(0))) {
        raise(PyExc_ValueError,
              "use_id_name " + repr_text(use_id_name) + " is not the user column of the table: " +
                  "in the layout " + repr_text(layout) +
                  " the users are read from its first column, " + repr_text(columns[py::int_(0)]));
    }
    return column;
}

// usr_idx_map: the user ids of the column, the first row of each kept in row
// order, each labelled with the number the dataset gave that user.
py::object build_user_map(py::handle column, const py::list& data, py::handle dataset) {
    py::module_ np = py::module_::import("numpy");
    py::object first_rows = column.attr("duplicated")().attr("__invert__")();
    py::object users = column[first_rows];
    py::array_t<long long> positions =
        np.attr("flatnonzero")(first_rows.attr("to_numpy")()).cast<py::array_t<long long>>();
    py::dict uid_map = py::dict(dataset.attr("uid_map"));
    auto pos = positions.unchecked<1>();
    py::list labels(pos.shape(0));
    for (py::ssize_t k = 0; k < pos.shape(0); ++k) {
        // The very object the builder was handed for this row, so that even a
        // missing id (a NaN, which equals nothing) is found by identity.
        py::object user = py::tuple(data[static_cast<size_t>(pos(k))])[0];
        PyObject* number = PyDict_GetItemWithError(uid_map.ptr(), user.ptr());
        if (!number) {
            if (PyErr_Occurred()) throw py::error_already_set();
            raise(PyExc_ValueError, "the dataset does not know the user " + repr_text(user) +
                                        " of the table's user column");
        }
        labels[static_cast<size_t>(k)] = py::reinterpret_borrow<py::object>(number);
    }
    py::object index = py::module_::import("pandas").attr("Index")(labels);
    return users.attr("set_axis")(index);
}

// user id -> label of its first entry in `user_map`.
py::dict build_lookup(py::handle user_map) {
    py::list ids = user_map.attr("tolist")();
    py::list labels = user_map.attr("index").attr("tolist")();
    py::dict lookup;
    for (size_t k = 0; k < ids.size(); ++k) {
        if (!PyDict_SetDefault(lookup.ptr(), ids[k].ptr(), labels[k].ptr())) {
            throw py::error_already_set();
        }
    }
    return lookup;
}

// The lookup of the trainer's current usr_idx_map, built again when the
// attribute has been given another map since the lookup was built.
py::dict lookup_of(py::handle self) {
    py::object user_map = self.attr("usr_idx_map");
    py::dict attrs = self.attr("__dict__");
    if (attrs.contains(kLookupAttr)) {
        py::tuple cached = attrs[kLookupAttr];
        if (py::object(cached[0]).is(user_map)) return cached[1];
    }
    py::dict lookup = build_lookup(user_map);
    attrs[kLookupAttr] = py::make_tuple(user_map, lookup);
    return lookup;
}

// ---------------------------------------------------------------- TrainAffinityModel

void trainer_init(py::object self, py::object model, py::object frame, py::object use_id_name,
                  py::object layout) {
    self.attr("model") = model;
    py::list data = row_list(frame);
    self.attr("data") = data;
    py::object dataset = global("Dataset").attr("build")(data, py::arg("fmt") = layout);
    self.attr("dataset") = dataset;
    self.attr("use_id_name") = use_id_name;
    py::object user_map = build_user_map(user_column(frame, use_id_name, layout), data, dataset);
    self.attr("usr_idx_map") = user_map;
    self.attr(kLookupAttr) = py::make_tuple(user_map, build_lookup(user_map));
}

py::object trainer_run(py::object self) {
    py::object model = self.attr("model");
    model.attr("fit")(self.attr("dataset"));
    return self.attr("model");
}

// list(seq)[:top_k]; an array is cut before it is listed, which gives the
// same list (and the same errors) without listing every item first.
py::list first_entries(py::handle seq, const py::slice& cut) {
    if (py::isinstance(seq, py::module_::import("numpy").attr("ndarray"))) {
        return py::list(seq[cut]);
    }
    return py::list(py::list(py::reinterpret_borrow<py::object>(seq))[cut]);
}

py::dict answer(py::handle self, py::handle user_idx, py::handle top_k) {
    py::dict lookup = lookup_of(self);
    PyObject* found = PyDict_GetItemWithError(lookup.ptr(), user_idx.ptr());
    if (!found) {
        if (PyErr_Occurred()) throw py::error_already_set();
        raise(PyExc_KeyError, repr_text(user_idx));
    }
    py::object user_to_index = py::reinterpret_borrow<py::object>(found);
    // A missing value equals no user, not even the missing value of a row.
    if (user_idx.is_none() || !eq_true(user_idx, user_idx)) {
        raise(PyExc_KeyError, repr_text(user_idx));
    }

    py::object prediction = self.attr("model").attr("rank")(py::arg("user_idx") = user_to_index);
    py::object ranked = prediction[py::int_(0)];
    py::object scores = prediction[py::int_(1)];
    py::slice cut(py::none(), py::reinterpret_borrow<py::object>(top_k), py::none());
    py::list prediction_items = first_entries(ranked, cut);
    // rank gives the scores in item order; the answer lists each listed
    // item's own score, in the order of the items.
    py::module_ np = py::module_::import("numpy");
    py::object item_positions =
        np.attr("asarray")(prediction_items, py::arg("dtype") = np.attr("intp"));
    py::list prediction_confidence(np.attr("asarray")(scores)[item_positions]);

    py::dict out;
    out["Items"] = prediction_items;
    out["Confidence"] = prediction_confidence;
    return out;
}

py::dict trainer_predict(py::object self, py::object user_idx, py::object top_k) {
    auto found = guarded([&] { return answer(self, user_idx, top_k); });
    if (found) return *found;
    py::dict not_found;
    not_found[py::int_(404)] = "User not found";
    return not_found;
}

// ---------------------------------------------------------------- saving

// The files of a saved model, written as a pair. Each is first written to a
// new file of its own beside its target (the same folder, so the same file
// system) and put on disk; only when both are there do they take the targets'
// names, in the order they were written. A failure before the renames leaves
// the earlier pair as it was and removes what was written; a failed rename
// puts back the earlier files of the targets renamed before it. Were the
// process to end between the two renames, the first target would hold its new
// file and the second its earlier one, the second's new file waiting beside
// them under its hidden name (".<name>.<hex>.tmp").
//
// A save that is killed leaves its hidden files (".<name>.<hex>.tmp", the new
// files, and ".<name>.<hex>.old", the second names of the earlier ones)
// beside the targets. The next save to the same targets removes them before
// it writes: the files named exactly so after one of its two targets, and no
// others. A save holds a shared lock (flock) on each of its hidden files for
// as long as it lives, from the moment the file has its name where it can
// (an earlier file's second name is the target's own file, locked before it is
// linked), and the operating system drops the locks of a process that ends:
// a file that no save holds is a leftover, one that another process's save
// still holds stays. An empty file a moment old may be a save's new file
// between its creation and its lock, and stays too; a system or file system
// that takes no locks cannot tell, and keeps them all.
class PairWriter {
public:
    PairWriter()
        : os_(py::module_::import("os")), path_(os_.attr("path")), fcntl_(optional_module("fcntl")) {}
    PairWriter(const PairWriter&) = delete;
    PairWriter& operator=(const PairWriter&) = delete;

    // Refuses a target in a folder that does not exist, or whose name a
    // folder already holds, before anything is written.
    void check(const py::object& target) const {
        py::object folder = path_.attr("dirname")(target);
        if (!truth(path_.attr("isdir")(truth(folder) ? folder : py::str(".")))) {
            raise_os_error(PyExc_FileNotFoundError, "ENOENT", "No such file or directory", target);
        }
        if (truth(path_.attr("isdir")(target))) {
            raise_os_error(PyExc_IsADirectoryError, "EISDIR",
                           "a folder has the name of a file the model is saved to", target);
        }
    }

    // Removes the hidden files that earlier saves to these targets (in one
    // folder) left behind (see above). What cannot be listed, opened or
    // removed stays: the save goes on either way.
    void remove_leftovers(const py::object& first, const py::object& second) const {
        if (fcntl_.is_none()) return;
        py::object folder = path_.attr("dirname")(first);
        py::module_ re = py::module_::import("re");
        auto stem = [&](const py::object& target) {
            return py::str(re.attr("escape")(py::str(".") + py::str(path_.attr("basename")(target)) + py::str(".")));
        };
        py::object pattern = re.attr("compile")(py::str("(?:") + stem(first) + py::str("|") + stem(second) +
                                                py::str(")[0-9a-f]{32}\\.(?:tmp|old)"));
        auto names = guarded([&] { return py::list(os_.attr("listdir")(truth(folder) ? folder : py::str("."))); });
        if (!names) return;
        for (py::handle name : *names) {
            if (pattern.attr("fullmatch")(name).is_none()) continue;
            guard([&] { remove_if_left(path_.attr("join")(folder, name)); });
        }
    }

    // Writes the target's new content through write(its new file's name) and
    // puts it on disk.
    template <class Write>
    void stage(const py::object& target, Write&& write) {
        staged_.push_back({target, new_file(target, ".tmp")});
        py::object staged = staged_.back().staged;
        write(staged);
        py::object fd = os_.attr("open")(staged, os_.attr("O_RDONLY"));
        try {
            os_.attr("fsync")(fd);
        } catch (...) {
            guard([&] { os_.attr("close")(fd); });
            throw;
        }
        os_.attr("close")(fd);
    }

    // Every new file takes its target's name, in the order they were staged.
    void commit() {
        std::vector<py::object> formers;  // each renamed target's earlier file, or None
        std::size_t done = 0;
        try {
            for (; done < staged_.size(); ++done) {
                formers.push_back(keep_former(staged_[done].target));
                os_.attr("replace")(staged_[done].staged, staged_[done].target);
                staged_[done].staged = py::none();
            }
        } catch (...) {
            for (std::size_t i = 0; i < formers.size(); ++i) {
                const py::object& target = staged_[i].target;
                const py::object& former = formers[i];
                guard([&] {
                    if (i == done) {  // its rename failed: the target is as it was
                        if (!former.is_none()) os_.attr("remove")(former);
                    } else if (former.is_none()) {
                        os_.attr("remove")(target);
                    } else {
                        os_.attr("replace")(former, target);
                    }
                });
            }
            throw;
        }
        for (const py::object& former : formers) {
            if (!former.is_none()) guard([&] { os_.attr("remove")(former); });
        }
    }

    // Staged files that did not take their target's name are removed; then
    // the locks are let go.
    ~PairWriter() {
        clean_up("removing the unsaved files of a model", [&] {
            for (auto& [target, staged] : staged_) {
                if (!staged.is_none()) guard([&] { os_.attr("remove")(staged); });
            }
            for (const py::object& fd : locks_) guard([&] { os_.attr("close")(fd); });
        });
    }

private:
    struct Staged {
        py::object target;
        py::object staged;  // None once it has taken the target's name
    };

    // An empty hidden file younger than this may still be on its way to its lock.
    static constexpr double kJustCreatedSeconds = 60.0;

    static py::object optional_module(const char* name) {
        auto found = guarded([&] { return py::object(py::module_::import(name)); });
        return found ? *found : py::none();
    }

    [[noreturn]] void raise_os_error(PyObject* type, const char* code, const char* words,
                                     const py::object& target) const {
        py::object error = py::reinterpret_borrow<py::object>(type)(
            py::module_::import("errno").attr(code), words, target);
        PyErr_SetObject(type, error.ptr());
        throw py::error_already_set();
    }

    // Flags that open a file only to read its state or lock it: a symbolic
    // link is not followed, and a pipe does not wait for a writer.
    py::object inspecting() const {
        return os_.attr("O_RDONLY") | os_.attr("O_NOFOLLOW") | os_.attr("O_NONBLOCK");
    }

    // Keeps the descriptor open, under a shared lock, until the save ends
    // (closes it at once where the system has no flock). A file system that
    // takes no locks, or a lock held otherwise (only a lock of another kind
    // conflicts), leaves it unlocked: the save never waits for a lock.
    void hold(py::object fd) {
        if (fcntl_.is_none()) {
            os_.attr("close")(fd);
            return;
        }
        locks_.push_back(fd);
        try {
            fcntl_.attr("flock")(fd, fcntl_.attr("LOCK_SH") | fcntl_.attr("LOCK_NB"));
        } catch (py::error_already_set& e) {
            if (!e.matches(PyExc_OSError)) throw;
        }
    }

    // The hidden file at `path` removed when it is a regular file that no
    // save holds (above).
    void remove_if_left(const py::object& path) const {
        py::object fd = os_.attr("open")(path, inspecting());
        bool open = true;
        auto close = [&] {
            if (open) os_.attr("close")(fd);
            open = false;
        };
        try {
            py::object stat = os_.attr("fstat")(fd);
            const bool regular = truth(py::module_::import("stat").attr("S_ISREG")(stat.attr("st_mode")));
            bool held = false;
            if (regular) {
                try {
                    fcntl_.attr("flock")(fd, fcntl_.attr("LOCK_EX") | fcntl_.attr("LOCK_NB"));
                } catch (py::error_already_set& e) {
                    if (!e.matches(PyExc_OSError)) throw;
                    held = true;  // a save still holds it, or the file system cannot tell
                }
            }
            const double age = py::module_::import("time").attr("time")().cast<double>() -
                               stat.attr("st_mtime").cast<double>();
            const bool just_created = stat.attr("st_size").cast<long long>() == 0 && age < kJustCreatedSeconds;
            if (!regular || held || just_created) {
                close();
                return;
            }
            os_.attr("remove")(path);
        } catch (...) {
            guard(close);
            throw;
        }
        close();
    }

    // A new, empty file in the target's folder, hidden and named after it,
    // created exclusively with the permissions the process gives new files,
    // and held by this save.
    py::object new_file(const py::object& target, const char* suffix) {
        py::object name = new_name(target, suffix);
        int flags = os_.attr("O_WRONLY").cast<int>() | os_.attr("O_CREAT").cast<int>() |
                    os_.attr("O_EXCL").cast<int>();
        hold(os_.attr("open")(name, flags, 0666));
        return name;
    }

    py::object new_name(const py::object& target, const char* suffix) const {
        py::object uuid4 = py::module_::import("uuid").attr("uuid4");
        py::str stem = py::str(".") + py::str(path_.attr("basename")(target)) + py::str(".");
        return path_.attr("join")(path_.attr("dirname")(target),
                                  stem + py::str(uuid4().attr("hex")) + py::str(suffix));
    }

    // A second name for the target's present file, to put it back with; None
    // when there is none. A hard link where the file system has them (the
    // target's file held first, so that the link is held from the start),
    // else a copy (into a new held file, unless the target is a symbolic link).
    py::object keep_former(const py::object& target) {
        if (!truth(path_.attr("lexists")(target))) return py::none();
        py::object former = new_name(target, ".old");
        guard([&] { hold(os_.attr("open")(target, inspecting())); });
        try {
            os_.attr("link")(target, former, py::arg("follow_symlinks") = false);
            return former;
        } catch (py::error_already_set& e) {
            if (!e.matches(PyExc_OSError)) throw;
        }
        py::module_ shutil = py::module_::import("shutil");
        if (truth(path_.attr("islink")(target))) {
            shutil.attr("copy2")(target, former, py::arg("follow_symlinks") = false);
            return former;
        }
        former = new_file(target, ".old");
        try {
            shutil.attr("copyfile")(target, former);
            shutil.attr("copystat")(target, former);
        } catch (...) {
            guard([&] { os_.attr("remove")(former); });
            throw;
        }
        return former;
    }

    py::module_ os_;
    py::object path_;
    py::object fcntl_;  // None where the system has no flock
    std::vector<Staged> staged_;
    std::vector<py::object> locks_;  // descriptors this save holds, closed when it ends
};

void trainer_save_model(py::object self, py::object filename) {
    py::object model_file = filename + py::str(".pkl");
    py::object map_file = filename + py::str("_user_idx_map.csv");
    PairWriter pair;
    pair.check(model_file);
    pair.check(map_file);
    pair.remove_leftovers(model_file, map_file);
    pair.stage(model_file, [&](const py::object& staged) {
        global("joblib").attr("dump")(self.attr("model"), staged);
    });
    pair.stage(map_file, [&](const py::object& staged) {
        self.attr("usr_idx_map").attr("to_csv")(staged, py::arg("index") = true);
    });
    pair.commit();
    pyglue::print("\n", model_file, filename + py::str("_user_idx_map.csv files had been saved !"));
}

// ---------------------------------------------------------------- AffinityExperiment

void experiment_init(py::object self, py::object models, py::object item_user_df,
                     py::object metrics_list, py::object ratio_split, py::object layout) {
    self.attr("models") = models;
    py::list data = row_list(item_user_df);
    self.attr("data") = data;
    self.attr("metrics") = metrics_list;
    self.attr("rs") = global("RatioSplit")(py::arg("data") = data, py::arg("test_size") = ratio_split,
                                         py::arg("exclude_unknowns") = false,
                                         py::arg("verbose") = true, py::arg("fmt") = layout);
}

void experiment_run(py::object self) {
    py::object experiment = global("cornac").attr("Experiment")(
        py::arg("eval_method") = self.attr("rs"), py::arg("models") = self.attr("models"),
        py::arg("metrics") = self.attr("metrics"), py::arg("user_based") = true);
    experiment.attr("run")();
}

}  // namespace

QUORVIA_MODULE(m) {
    m.doc() = "Collaborative-filtering recommenders on Cornac: a trainer that ranks and saves, and an experiment that compares models.";

    bind_from(m, "cornac.models", {"MF", "PMF", "BPR"});
    bind_module(m, "recomm_metrics", "cornac.metrics");
    bind_module(m, "joblib", "joblib");
    bind_module(m, "cornac", "cornac");
    bind_from(m, "cornac.eval_methods", {"RatioSplit"});
    bind_from(m, "cornac.data", {"Dataset"});

    py::object trainer = make_class(m, "TrainAffinityModel", {}, kTrainerDoc);
    def_function(trainer, "__init__", &trainer_init, py::arg("self"), py::arg("model"),
                 py::arg("item_user_df"), py::arg("use_id_name"), py::arg("df_formate") = "UIR");
    def_function(trainer, "run", &trainer_run, py::arg("self"));
    def_function(trainer, "predict", &trainer_predict, py::arg("self"), py::arg("user_idx"),
                 py::arg("top_k") = 10);
    def_function(trainer, "save_model", &trainer_save_model, py::arg("self"), py::arg("filename"));
    m.attr("TrainAffinityModel") = trainer;

    py::object experiment = make_class(m, "AffinityExperiment", {}, kExperimentDoc);
    def_function(experiment, "__init__", &experiment_init, py::arg("self"), py::arg("models"),
                 py::arg("item_user_df"), py::arg("metrics_list"), py::arg("ratio_split") = 0.2,
                 py::arg("df_formate") = "UIR");
    def_function(experiment, "run", &experiment_run, py::arg("self"));
    m.attr("AffinityExperiment") = experiment;
}
