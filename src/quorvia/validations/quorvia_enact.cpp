// quorvia.validations.quorvia_enact
//
// Acting on the validation checks' advice. EnactHelper holds a fitted model
// with its training and test tables and offers four column-removal steps
// (sparse, correlated or weakly target-related, skewed, heavy-tailed columns);
// Enact adds one run per model family, which measures the model, removes the
// flagged columns, refits the model and writes a before-and-after report under
// ./Enacting_Reports that the notebook then shows.
//
// Every check is asked of a fresh routine object (ValidationRoutine); nothing
// is computed here. Module-level names are looked up when a method runs, so
// patching them in this module takes effect.
#include "pyglue/arguments.hpp"
#include "pyglue/module.hpp"
#include "pyglue/operators.hpp"
#include "pyglue/pyglue.hpp"

#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace py = pybind11;
using namespace pyglue;

namespace {

constexpr const char* kModule = "quorvia.validations.quorvia_enact";

py::object name(const char* n) { return global(kModule, n); }

constexpr const char* kEmptyList = "Empty_list";

bool is_empty_sentinel(py::handle result) { return eq_true(result, py::str(kEmptyList)); }

// ---------------------------------------------------------------- documentation

constexpr const char* kInitDoc =
    "\n"
    "        Initialize the object with values required for functions\n"
    "\n"
    "        :param X_train: DataFrame - Training dataframe\n"
    "        :param y_train: DataSeries - Ground truth for the modelf\n"
    "        :param X_test: DataFrame - Testing dataframe\n"
    "        :param y_test: DataSeries - Ground truth for the validation\n"
    "        :param model: object - Trained model object\n"
    "        ";

constexpr const char* kSparsityDoc =
    "\n"
    "        This function removes the columns that have greater than 40 percent of sparse values "
    "and stores the new data in the object.\n"
    "        :return: List - name of sparse columns\n"
    "        ";

constexpr const char* kCorrelationDoc =
    "\n"
    "        This function removes the columns that have high correlation within themselves as "
    "well as columns that have very less correlation with the target and stores the new data in "
    "the object.\n"
    "        :return: List - list of lists with name of sparse columns with respect to different "
    "correlation methods\n"
    "        ";

constexpr const char* kSkewDoc =
    "\n"
    "        This function removes the column that has skewed values which affect the regression\n"
    "        :return: List - list of column names\n"
    "        ";

constexpr const char* kKurtosisDoc =
    "\n"
    "        This function removes the column that has kurtosis values higher than the recommended "
    "range which affect the regression\n"
    "        :return: List - list of column names\n"
    "        ";

// ---------------------------------------------------------------- tables

// The object's two feature tables, as stored or as a step is about to store them.
struct Tables {
    py::object train;
    py::object test;
};

Tables tables_of(py::handle self) { return {self.attr("X_train"), self.attr("X_test")}; }

// X_train first, then X_test, as every step stores them.
void store(py::handle self, const Tables& t) {
    self.attr("X_train") = t.train;
    self.attr("X_test") = t.test;
}

py::ssize_t column_count(py::handle frame) {
    return frame.attr("shape")[py::int_(1)].cast<py::ssize_t>();
}

// True when a check's answer names columns to remove: neither the sentinel,
// nor None (the check failed), nor an empty list.
bool names_columns(py::handle result) {
    if (result.is_none() || is_empty_sentinel(result)) return false;
    return truth(result);
}

// The two tables without `names`. Both new frames are made before the caller
// stores either, so a name that one table lacks (KeyError from drop) leaves the
// object as it was. A removal that would leave no feature column is refused:
// the refit that follows it in a run cannot work on an empty table.
Tables without(const Tables& t, py::handle names, const char* step) {
    Tables out{t.train.attr("drop")(names, py::arg("axis") = 1),
               t.test.attr("drop")(names, py::arg("axis") = 1)};
    if (column_count(out.train) == 0 || column_count(out.test) == 0) {
        raise(PyExc_ValueError,
              std::string(step) + " would remove every remaining feature column (" +
                  py::repr(names).cast<std::string>() +
                  "); the tables are left as they are, since the model cannot be refitted "
                  "without features");
    }
    return out;
}

py::object routine(py::kwargs settings) { return name("ValidationRoutine")(**settings); }

// ---------------------------------------------------------------- constructor

py::object first_dimension(py::handle value) {
    if (py::hasattr(value, "shape")) return value.attr("shape")[py::int_(0)];
    return py::int_(py::len(value));
}

// Bad tables end the construction with a message that says what is wrong,
// before the model is asked anything.
void check_tables(py::handle X_train, py::handle y_train, py::handle X_test, py::handle y_test) {
    for (auto [label, frame] : {std::pair<const char*, py::handle>{"X_train", X_train},
                                {"X_test", X_test}}) {
        if (!py::hasattr(frame, "columns") || !py::hasattr(frame, "drop")) {
            raise(PyExc_TypeError, std::string(label) + " must be a pandas DataFrame, not " +
                                       py::str(py::type::of(frame).attr("__name__"))
                                           .cast<std::string>());
        }
        py::object shape = frame.attr("shape");
        if (eq_true(shape[py::int_(0)], py::int_(0)) || eq_true(shape[py::int_(1)], py::int_(0))) {
            raise(PyExc_ValueError, std::string(label) + " is empty (shape " +
                                        py::repr(shape).cast<std::string>() +
                                        "): the enactment needs rows and feature columns");
        }
    }
    py::list train_columns = X_train.attr("columns").attr("tolist")();
    py::list test_columns = X_test.attr("columns").attr("tolist")();
    if (!eq_true(train_columns, test_columns)) {
        py::list missing, extra;
        for (py::handle c : train_columns)
            if (!contains(test_columns, c)) missing.append(c);
        for (py::handle c : test_columns)
            if (!contains(train_columns, c)) extra.append(c);
        std::string detail;
        if (py::len(missing) == 0 && py::len(extra) == 0) {
            detail = "the same columns stand in another order";
        } else {
            detail = "X_test lacks " + py::repr(missing).cast<std::string>() + " and has " +
                     py::repr(extra).cast<std::string>() + " besides";
        }
        raise(PyExc_ValueError,
              "X_train and X_test must have the same columns in the same order: " + detail);
    }
    for (auto [label, target, frame] :
         {std::tuple<const char*, py::handle, py::handle>{"y_train", y_train, X_train},
          {"y_test", y_test, X_test}}) {
        py::object rows = frame.attr("shape")[py::int_(0)];
        py::object length = first_dimension(target);
        if (!eq_true(rows, length)) {
            raise(PyExc_ValueError, std::string(label) + " holds " + py::str(length).cast<std::string>() +
                                        " values for the " + py::str(rows).cast<std::string>() +
                                        " rows of its feature table");
        }
    }
}

// model.coef_ transposed, or None for a model without coefficients (trees,
// forests): the checks that need a weight then print their missing-parameter
// lines.
py::object weight_of(py::handle model) {
    py::object coef;
    try {
        coef = model.attr("coef_");
    } catch (py::error_already_set& e) {
        if (!e.matches(PyExc_AttributeError)) throw;
        return py::none();
    }
    return coef.attr("transpose")();
}

bool has_attribute(py::handle o, const char* attr) { return py::hasattr(o, attr); }

// Column 1 (every row) of a probability matrix.
py::object second_column(py::handle matrix) {
    return matrix[py::make_tuple(py::slice(py::none(), py::none(), py::none()), py::int_(1))];
}

std::vector<Parameter> init_parameters() {
    return {
        {"self"},
        {"X_train"},
        {"y_train"},
        {"X_test"},
        {"y_test"},
        {"model"},
        {"correlation_threshold", py::float_(0.8)},
        {"vif_factor", py::int_(5)},
        {"probability_threshold", py::float_(0.5)},
        {"detect_type", py::str("auto-2")},
    };
}

void init(py::args args, py::kwargs kwargs) {
    std::vector<py::object> a =
        bind_arguments("EnactHelper.__init__", init_parameters(), args, kwargs);
    py::object self = a[0];
    py::object X_train = a[1], y_train = a[2], X_test = a[3], y_test = a[4], model = a[5];
    check_tables(X_train, y_train, X_test, y_test);

    self.attr("X_train") = X_train;
    self.attr("y_train") = y_train;
    self.attr("X_test") = X_test;
    self.attr("y_test") = y_test;
    self.attr("prediction") = model.attr("predict")(X_test);
    // Probabilities only of a two-class target, and only from a model that
    // offers them: a regressor on a two-valued target has none.
    py::object distinct = name("np").attr("unique")(y_train);
    if (py::len(distinct) == 2 && has_attribute(model, "predict_proba")) {
        self.attr("predicted_probability") = second_column(model.attr("predict_proba")(X_test));
        self.attr("two_class_probability") = model.attr("predict_proba")(X_test);
    }
    self.attr("weight") = weight_of(model);
    self.attr("model") = model;
    self.attr("correlation_threshold") = a[6];
    self.attr("probability_threshold") = a[8];
    self.attr("detect_type") = a[9];
    self.attr("vif_factor") = a[7];
    self.attr("dt_string") = name("datetime").attr("now")().attr("strftime")("_%d_%m_%Y__%H-%M-%S");
    self.attr("enact_report_path") = py::str("./Enacting_Reports");
}

// ---------------------------------------------------------------- removal steps

// The object, from a call of a method that takes nothing else.
py::object self_only(const char* qualname, const py::args& args, const py::kwargs& kwargs) {
    return bind_arguments(qualname, {{"self"}}, args, kwargs)[0];
}

// Answers "Empty_list" when nothing was removed, None when the check itself
// failed (nothing is removed then either), or the very list it removed.
py::object remove_columns_sparsity(py::args args, py::kwargs kwargs) {
    py::object self = self_only("EnactHelper.remove_columns_sparsity", args, kwargs);
    py::kwargs settings;
    settings["data"] = self.attr("X_train");
    py::object result = routine(settings).attr("get_check_sparsity")();
    if (result.is_none()) return result;
    if (!names_columns(result)) return py::str(kEmptyList);
    store(self, without(tables_of(self), result, "remove_columns_sparsity"));
    return result;
}

// Three checks, each on the tables as the earlier ones left them: Pearson
// correlation between features, then variance inflation, then correlation
// with the target. The step stores its tables once, at the end, so a failure
// in any stage leaves the object's tables as they were.
py::object remove_columns_correlation(py::args args, py::kwargs kwargs) {
    py::object self = self_only("EnactHelper.remove_columns_correlation", args, kwargs);
    constexpr const char* kStep = "remove_columns_correlation";
    py::object target_type;
    try {
        target_type = self.attr("target_type");
    } catch (py::error_already_set& e) {
        if (!e.matches(PyExc_AttributeError)) throw;
        raise(PyExc_AttributeError,
              "'" + py::str(py::type::of(self).attr("__name__")).cast<std::string>() +
                  "' object has no attribute 'target_type': set it to \"numeric\" or "
                  "\"categorical\" before remove_columns_correlation");
    }

    Tables current = tables_of(self);
    auto checks = [&](const Tables& t) {
        py::kwargs settings;
        settings["data"] = t.train;
        settings["actual"] = self.attr("y_train");
        settings["correlation_threshold"] = self.attr("correlation_threshold");
        settings["vif_factor"] = self.attr("vif_factor");
        settings["probability_threshold"] = self.attr("probability_threshold");
        settings["detect_type"] = self.attr("detect_type");
        return routine(settings);
    };
    // One entry of the intra-correlation check, or None when the check failed.
    auto intra_entry = [&](const char* key_name) -> py::object {
        py::object correlation = checks(current).attr("get_intra_correlation")();
        if (correlation.is_none()) return py::none();
        return correlation[name(key_name)];
    };
    auto apply = [&](py::object entry) -> py::object {
        if (entry.is_none()) return entry;
        if (!names_columns(entry)) return py::str(kEmptyList);
        current = without(current, entry, kStep);
        return entry;
    };

    py::object pearson = apply(intra_entry("pearson_constant"));
    py::object vif = apply(intra_entry("vif_constant"));

    py::object target_routine = checks(current);
    target_routine.attr("target_type") = target_type;
    py::object table = target_routine.attr("get_target_correlation")();
    py::object target;
    if (table.is_none()) {
        target = py::none();
    } else if (eq_true(table.attr("shape")[py::int_(0)], py::int_(0))) {
        target = py::str(kEmptyList);
    } else {
        py::list cells = table[py::str("Columns to Remove")].attr("tolist")();
        target = py::str(",").attr("join")(cells).attr("split")(",");
        target = apply(target);
    }

    store(self, current);
    py::dict result;
    result[name("pearson_constant")] = pearson;
    result[name("vif_constant")] = vif;
    result[name("target_correlation_constant")] = target;
    return result;
}

// Removes the columns whose skew (kurtosis) lies outside the closed range
// [lower, upper]; a value that is not a number lies outside every range.
py::object remove_outside(py::object self, const char* getter, const char* value_column,
                          py::object lower, py::object upper, const char* step) {
    py::kwargs settings;
    settings["data"] = self.attr("X_train");
    py::object pairs = routine(settings).attr(getter)();
    if (pairs.is_none()) return pairs;
    py::list columns;
    columns.append("Feature");
    columns.append(value_column);
    py::object frame = name("pd").attr("DataFrame")(pairs, py::arg("columns") = columns);
    py::object inside = frame[py::str(value_column)].attr("between")(lower, upper,
                                                                      py::arg("inclusive") = "both");
    py::object outside = frame[invert(inside)];
    py::list names = outside[py::str("Feature")].attr("tolist")();
    if (py::len(names) == 0) return py::str(kEmptyList);
    store(self, without(tables_of(self), names, step));
    return names;
}

}  // namespace

namespace {

py::object remove_skew(py::args args, py::kwargs kwargs) {
    py::object self = self_only("EnactHelper.remove_skew", args, kwargs);
    return remove_outside(self, "get_skew_check", "Skew", py::float_(-1.96), py::float_(1.96),
                          "remove_skew");
}

py::object remove_kurtosis(py::args args, py::kwargs kwargs) {
    py::object self = self_only("EnactHelper.remove_kurtosis", args, kwargs);
    return remove_outside(self, "get_kurtosis_check", "Kurtosis", py::int_(-2), py::int_(2),
                          "remove_kurtosis");
}

// A method of a type() class that takes the object only.
template <class F>
void def_plain(py::handle cls, const char* method, F f, const char* doc) {
    std::string signature = std::string(method) + "(self)";
    def_method(cls, method, f, py::doc(signed_doc(signature.c_str(), doc).c_str()));
}

}  // namespace

PYGLUE_MODULE(quorvia_enact, m) {
    py::options options;
    options.disable_function_signatures();

    bind_module(m, "os", "os");
    bind_from(m, "datetime", {"datetime"});
    bind_module(m, "plt", "matplotlib.pyplot");
    bind_module(m, "np", "numpy");
    bind_module(m, "pd", "pandas");
    bind_from(m, "IPython.display", {"display", "Markdown"});
    bind_from(m, "mdutils", {"MdUtils"});
    bind_from(m, "quorvia.validations.routines", {"ValidationRoutine"});

    m.attr("pearson_constant") = "Pearson";
    m.attr("vif_constant") = "VIF";
    m.attr("target_correlation_constant") = "Target Correlation";
    m.attr("constant_title_rec_enact") = "Recommendations enacted";
    m.attr("constant_no_changes") = "No changes are recommended by Quorvia.";
    m.attr("constant_title_metric_change") = "Change in metrics :";
    m.attr("constant_title_vis_change") = "Visualization change :";
    m.attr("constant_title_before_after") = "Before\\After";
    m.attr("constant_sent_sparse") =
        "The columns ``{}`` have been removed since they contain more than 40 percentage of "
        "sparse values.";

    py::object helper = make_class(m, "EnactHelper");
    const std::string init_doc =
        signed_doc("__init__(self, X_train, y_train, X_test, y_test, model, "
                   "correlation_threshold=0.8, vif_factor=5, probability_threshold=0.5, "
                   "detect_type='auto-2')",
                   kInitDoc);
    def_init(helper, &init, py::doc(init_doc.c_str()));
    def_plain(helper, "remove_columns_sparsity", &remove_columns_sparsity, kSparsityDoc);
    def_plain(helper, "remove_columns_correlation", &remove_columns_correlation, kCorrelationDoc);
    def_plain(helper, "remove_skew", &remove_skew, kSkewDoc);
    def_plain(helper, "remove_kurtosis", &remove_kurtosis, kKurtosisDoc);
    m.attr("EnactHelper") = helper;

    py::object enact = make_class(m, "Enact", {helper});
    m.attr("Enact") = enact;
}
