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
#include "pyglue/failures.hpp"
#include "pyglue/function.hpp"
#include "pyglue/module.hpp"
#include "pyglue/operators.hpp"
#include "pyglue/pyglue.hpp"
#include "reporting/reporting.hpp"

#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace py = pybind11;
using namespace pyglue;

namespace {


constexpr const char* kEmptyList = "Empty_list";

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
    if (result.is_none() || reporting::is_empty_sentinel(result)) return false;
    return truth(result);
}

// Whether the column `name` of `frame` holds one value throughout.
bool one_value_throughout(py::handle frame, py::handle name) {
    py::object column = frame[name];
    if (!py::isinstance(column, global("pd").attr("Series"))) return false;  // a repeated label
    return eq_true(column.attr("nunique")(py::arg("dropna") = false), py::int_(1));
}

// The columns of the training table `train`, when every one of them holds one
// value throughout (an intercept's column of ones among them); None as soon
// as one does not.
py::object only_constant_columns(py::handle train) {
    py::list columns = train.attr("columns").attr("tolist")();
    for (py::handle name : columns)
        if (!one_value_throughout(train, name)) return py::none();
    return columns;
}

// The two tables without `names`. Both new frames are made before the caller
// stores either, so a name that one table lacks (KeyError from drop) leaves the
// object as it was. A removal that would leave no feature column is refused,
// and so is one that would leave only columns of one value throughout (the
// intercept's): the refit that follows it in a run cannot work on either.
Tables without(const Tables& t, py::handle names, const char* step) {
    Tables out{t.train.attr("drop")(names, py::arg("axis") = 1),
               t.test.attr("drop")(names, py::arg("axis") = 1)};
    std::string left;  // what would stay, when nothing that varies would
    if (column_count(out.train) > 0 && column_count(out.test) > 0) {
        py::object constant = only_constant_columns(out.train);
        if (constant.is_none()) return out;
        left = " but " + py::repr(constant).cast<std::string>() + ", which " +
               (py::len(constant) == 1 ? "holds" : "hold") + " one value throughout";
    }
    raise(PyExc_ValueError,
          std::string(step) + " would remove every remaining feature column (" +
              py::repr(names).cast<std::string>() + ")" + left +
              "; the tables are left as they are, since the model cannot be refitted "
              "without features");
}

py::object routine(py::kwargs settings) { return global("ValidationRoutine")(**settings); }

// A check asked of a fresh routine object. When it gives None, the reason its
// getter noted is noted again under `step` of this object, where the run's
// report finds it.
py::object check(py::handle self, py::handle routine_object, const char* getter, const std::string& step) {
    reporting::Answer answer = reporting::ask(routine_object, getter);
    if (answer.missing()) pyglue::note_failure(self, step, answer.why);
    return answer.result;
}

// The step name under which a failed check of a removal step is noted:
// the step, and for one entry of the correlation step its key constant.
std::string step_note(const char* step, const char* key = nullptr) {
    return key ? std::string(step) + ":" + key : std::string(step);
}

// The feature labels of `frame` that "Columns to Remove" names: the cell
// joins the flagged labels, each as str() writes it, with ",". A label that
// is not text (an integer, a tuple) is found again by its text; labels whose
// text holds a comma are matched whole. Texts that no label writes are kept
// as texts, so that dropping them fails as it would.
py::list labels_named(py::handle frame, const std::string& cell) {
    std::vector<std::pair<std::string, py::object>> labels;
    for (py::handle label : frame.attr("columns"))
        labels.emplace_back(reporting::text_of(label), py::reinterpret_borrow<py::object>(label));
    py::list found;
    std::size_t at = 0;
    while (at <= cell.size()) {
        const py::object* match = nullptr;
        std::size_t longest = 0;
        for (const auto& [text, label] : labels) {
            const std::size_t end = at + text.size();
            if (text.size() < longest || cell.compare(at, text.size(), text) != 0) continue;
            if (end != cell.size() && cell[end] != ',') continue;
            if (!match || text.size() > longest) {
                match = &label;
                longest = text.size();
            }
        }
        if (match) {
            found.append(*match);
            at += longest + 1;
            continue;
        }
        const std::size_t comma = std::min(cell.find(',', at), cell.size());
        found.append(py::str(cell.substr(at, comma - at)));
        at = comma + 1;
    }
    return found;
}

// The labels that the target-correlation table flags, row by row: the list
// the association keeps for each "Columns to Remove" text (in the table's
// attrs; rows that write the same text share one list, taken once), so that
// exactly the flagged labels go, each as `frame` holds it (a
// numpy integer the association read becomes the frame's int); for a text
// without one (a table made elsewhere), the labels of `frame` that the text
// names.
py::list flagged_labels(py::handle table, py::handle frame) {
    py::object attrs = py::getattr(table, "attrs", py::none());
    py::object kept = py::isinstance<py::dict>(attrs) ? attrs.attr("get")("Columns to Remove")
                                                       : py::none();
    const bool lists = py::isinstance<py::dict>(kept);
    py::object columns = frame.attr("columns");
    py::list own = columns.attr("tolist")();
    auto as_held = [&](py::handle label) -> py::object {
        auto at = guarded([&] { return columns.attr("get_loc")(label); });
        if (at && py::isinstance<py::int_>(*at)) return own[*at];
        return py::reinterpret_borrow<py::object>(label);  // dropping it says what is wrong
    };
    py::list names;
    py::set listed;  // texts whose list (that of every row writing it) is taken
    for (py::handle cell : table[py::str("Columns to Remove")].attr("tolist")()) {
        if (lists && py::isinstance<py::str>(cell) && contains(kept, cell)) {
            if (listed.contains(cell)) continue;
            listed.add(cell);
            for (py::handle label : kept[cell]) names.append(as_held(label));
        } else {
            for (py::handle label : labels_named(frame, reporting::text_of(cell))) names.append(label);
        }
    }
    return names;
}

// ---------------------------------------------------------------- constructor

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
        py::object length = py::int_(first_dim(target));
        if (!eq_true(rows, length)) {
            raise(PyExc_ValueError, std::string(label) + " holds " +
                                        py::str(length).cast<std::string>() + " values for the " +
                                        py::str(rows).cast<std::string>() +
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

// Column 1 (every row) of a probability matrix.
py::object second_column(py::handle matrix) {
    return matrix[py::make_tuple(py::slice(py::none(), py::none(), py::none()), py::int_(1))];
}

py::object init(py::object self, py::object X_train, py::object y_train, py::object X_test,
                py::object y_test, py::object model, py::object correlation_threshold,
                py::object vif_factor, py::object probability_threshold, py::object detect_type) {
    check_tables(X_train, y_train, X_test, y_test);

    self.attr("X_train") = X_train;
    self.attr("y_train") = y_train;
    self.attr("X_test") = X_test;
    self.attr("y_test") = y_test;
    self.attr("prediction") = model.attr("predict")(X_test);
    // Probabilities only of a two-class target, and only from a model that
    // offers them: a regressor on a two-valued target has none.
    py::object distinct = global("np").attr("unique")(y_train);
    if (py::len(distinct) == 2 && py::hasattr(model, "predict_proba")) {
        py::object probabilities = model.attr("predict_proba")(X_test);
        self.attr("predicted_probability") = second_column(probabilities);
        self.attr("two_class_probability") = probabilities;
    }
    self.attr("weight") = weight_of(model);
    self.attr("model") = model;
    self.attr("correlation_threshold") = correlation_threshold;
    self.attr("probability_threshold") = probability_threshold;
    self.attr("detect_type") = detect_type;
    self.attr("vif_factor") = vif_factor;
    self.attr("dt_string") =
        global("datetime").attr("now")().attr("strftime")("_%d_%m_%Y__%H-%M-%S");
    self.attr("enact_report_path") = py::str("./Enacting_Reports");
    return py::none();
}

// ---------------------------------------------------------------- removal steps

// Answers "Empty_list" when nothing was removed, None when the check itself
// failed (nothing is removed then either), or the very list it removed.
py::object remove_columns_sparsity(py::object self) {
    py::kwargs settings;
    settings["data"] = self.attr("X_train");
    py::object result = check(self, routine(settings), "get_check_sparsity", step_note("remove_columns_sparsity"));
    if (result.is_none()) return result;
    if (!names_columns(result)) return py::str(kEmptyList);
    store(self, without(tables_of(self), result, "remove_columns_sparsity"));
    return result;
}

// Three checks, each on the tables as the earlier ones left them: Pearson
// correlation between features, then variance inflation, then correlation
// with the target. The step stores its tables once, at the end, so a failure
// in any stage leaves the object's tables as they were.
py::object remove_columns_correlation(py::object self) {
    constexpr const char* kStep = "remove_columns_correlation";
    py::object target_type = attribute_or_advice(self, "target_type", [] {
        return std::string("set it to \"numeric\" or \"categorical\" before remove_columns_correlation");
    });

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
        py::object correlation =
            check(self, checks(current), "get_intra_correlation", step_note(kStep, key_name));
        if (correlation.is_none()) return py::none();
        return correlation[global(key_name)];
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
    py::object table = check(self, target_routine, "get_target_correlation",
                             step_note(kStep, "target_correlation_constant"));
    py::object target;
    if (table.is_none()) {
        target = py::none();
    } else if (eq_true(table.attr("shape")[py::int_(0)], py::int_(0))) {
        target = py::str(kEmptyList);
    } else {
        target = apply(flagged_labels(table, current.train));
    }

    store(self, current);
    py::dict result;
    result[global("pearson_constant")] = pearson;
    result[global("vif_constant")] = vif;
    result[global("target_correlation_constant")] = target;
    return result;
}

// Removes the columns whose skew (kurtosis) lies outside the closed range
// [lower, upper]; a value that is not a number lies outside every range, but
// for a column of one value throughout, which has no skew or kurtosis to
// judge and stays (it may be the intercept of a model fitted without one).
py::object remove_outside(py::object self, const char* getter, const char* value_column,
                          py::object lower, py::object upper, const char* step) {
    py::kwargs settings;
    settings["data"] = self.attr("X_train");
    py::object pairs = check(self, routine(settings), getter, step_note(step));
    if (pairs.is_none()) return pairs;
    py::list columns;
    columns.append("Feature");
    columns.append(value_column);
    py::object frame = global("pd").attr("DataFrame")(pairs, py::arg("columns") = columns);
    py::object inside =
        frame[py::str(value_column)].attr("between")(lower, upper, py::arg("inclusive") = "both");
    py::object outside = frame[invert(inside)];
    py::list names;
    py::list values = outside[py::str(value_column)].attr("tolist")();
    py::list features = outside[py::str("Feature")].attr("tolist")();
    for (std::size_t i = 0; i < features.size(); ++i) {
        const bool no_value = truth(ne(values[i], values[i]));  // NaN
        if (!(no_value && one_value_throughout(self.attr("X_train"), features[i]))) names.append(features[i]);
    }
    if (py::len(names) == 0) return py::str(kEmptyList);
    store(self, without(tables_of(self), names, step));
    return names;
}

py::object remove_skew(py::object self) {
    return remove_outside(self, "get_skew_check", "Skew", py::float_(-1.96), py::float_(1.96),
                          "remove_skew");
}

py::object remove_kurtosis(py::object self) {
    return remove_outside(self, "get_kurtosis_check", "Kurtosis", py::int_(-2), py::int_(2),
                          "remove_kurtosis");
}

// ---------------------------------------------------------------- runs

constexpr const char* kLogisticDoc =
    "\n"
    "        This function implements the recommendation given by Quorvia for the logistic "
    "regression model and stores and generates a new enact report which is displayed to the user "
    "of the changes made and the imporevements in metrics and visualizations.\n"
    "        ";

constexpr const char* kLinearDoc =
    "\n"
    "        This function implements the recommendation given by Quorvia for the linear "
    "regression type models and stores and generates a new enact report which is displayed to "
    "the user of the changes made and improvement in metrics and visualizations.\n"
    "        ";

constexpr const char* kTreeDoc =
    "\n"
    "        This function implements the recommendation given by Quorvia for the classification "
    "type models and stores and generates a new enact report which is displayed to the user of "
    "the changes made and improvement in metrics and visualizations.\n"
    "        ";

constexpr const char* kVifSentence =
    "The columns ``{}`` have been removed since they have vif factors above the recommended range";
constexpr const char* kPearsonSentence =
    "The columns ``{}`` have been removed since they have high correlation between the features "
    "themselves.";
constexpr const char* kWeakTargetSentence =
    "The columns ``{}`` have been removed since they have very weak correlation with the target "
    "that does not help in the linear relationship of the model.";
// The linear run's version of the sentence opens its code with one backtick.
constexpr const char* kWeakTargetSentenceLinear =
    "The columns `{}`` have been removed since they have very weak correlation with the target "
    "that does not help in the linear relationship of the model.";
constexpr const char* kCheckFailed =
    "The {} check could not be computed on the given data ({}), so no column was removed for it.";

constexpr const char* kBeforeTag =
    "<img align=\"left\" src=\"{}\" title=\"Before\" width = \"450\" height = \"450\"/>";
constexpr const char* kAfterTag =
    "<img align=\"left\" src=\"{}\" title=\"After\" width = \"450\" height = \"450\"/>";

struct Metric {
    const char* getter;
    const char* line;  // "{} -> {}": the value before, then after
    const char* name;  // in the note written when it cannot be computed
};

struct Chart {
    const char* getter;
    const char* before;  // image path templates; "{}" takes the file suffix
    const char* after;
    const char* name;  // in the note written when the chart cannot be drawn
};

// One removal sentence: the result of removal step `step` (an index into the
// run's steps), or its entry under the module constant `key`; the sentence
// template (a module constant when `constant`); the check's name in the
// sentence written when the check failed.
struct Sentence {
    std::size_t step;
    const char* key;
    const char* sentence;
    bool constant;
    const char* check;
};

// The visual section: an image pair line of chart `chart`, an empty line, or
// a close of a figure that a plotting call of the run left open.
enum class Item { Pair, Blank, Close };
struct Layout {
    Item item;
    std::size_t chart = 0;
};

struct Run {
    const char* method;
    const char* target_type;
    bool classification;  // probabilities and weight for both routines
    const char* title;
    const char* base;  // "./Enacting_Reports/<name>"; the suffix and ".md" follow
    std::vector<Metric> metrics;
    std::vector<Chart> charts;
    std::vector<const char*> steps;
    std::vector<Sentence> sentences;
    std::vector<Layout> layout;
};

const std::vector<Metric>& classification_metrics() {
    static const std::vector<Metric> metrics = {
        {"get_accuracy", "``Accuracy`` : {} -> {}", "accuracy"},
        {"get_precision", "``Precision`` : {} -> {}", "precision"},
        {"get_recall", "``Recall`` : {} -> {}", "recall"},
        {"get_f1_score", "``F1 Score`` : {} -> {}", "F1 score"},
        {"get_log_loss", "``Log loss`` : {} -> {}", "log loss"},
    };
    return metrics;
}

const std::vector<Chart>& classification_charts() {
    static const std::vector<Chart> charts = {
        {"get_confusion_matrix", "./Enacting_Reports/confusion_before{}.png",
         "./Enacting_Reports/confusion_after{}.png", "confusion matrix"},
        {"get_ks_plot", "./Enacting_Reports/ks_before{}.png", "./Enacting_Reports/ks_after{}.png",
         "K-S chart"},
        {"get_roc", "./Enacting_Reports/roc_before{}.png", "./Enacting_Reports/roc_after{}.png",
         "ROC curve"},
        {"get_auc", "./Enacting_Reports/auc_before{}.png", "./Enacting_Reports/auc_after{}.png",
         "AUC curve"},
    };
    return charts;
}

// confusion; ks; empty line; roc; empty line; auc; close; empty line; close
const std::vector<Layout>& classification_layout() {
    static const std::vector<Layout> layout = {
        {Item::Pair, 0}, {Item::Pair, 1}, {Item::Blank}, {Item::Pair, 2}, {Item::Blank},
        {Item::Pair, 3}, {Item::Close},   {Item::Blank}, {Item::Close},
    };
    return layout;
}

const Run& logistic_run() {
    static const Run run = [] {
        Run r;
        r.method = "logistic_enact";
        r.target_type = "categorical";
        r.classification = true;
        r.title = "Quorvia Enact Report for Logistic Regression";
        r.base = "./Enacting_Reports/Logistic_regression_enact_report";
        r.metrics = classification_metrics();
        r.metrics.push_back({"get_r_square_cox_snell", "``R square cox snell`` : {} -> {}", "Cox-Snell R square"});
        r.metrics.push_back({"get_r_square_mcfadden", "``R square mcfadden`` : {} -> {}", "McFadden R square"});
        r.charts = classification_charts();
        r.steps = {"remove_columns_sparsity", "remove_columns_correlation"};
        r.sentences = {
            {0, nullptr, "constant_sent_sparse", true, "sparsity"},
            {1, "vif_constant", kVifSentence, false, "variance inflation"},
            {1, "pearson_constant", kPearsonSentence, false, "Pearson correlation"},
            {1, "target_correlation_constant", kWeakTargetSentence, false,
             "correlation with the target"},
        };
        r.layout = classification_layout();
        return r;
    }();
    return run;
}

const Run& linear_run() {
    static const Run run = [] {
        Run r;
        r.method = "linear_enact";
        r.target_type = "numeric";
        r.classification = false;
        r.title = "Quorvia Enact Report for Linear Regression";
        r.base = "./Enacting_Reports/Linear_regression_enact_report";
        r.metrics = {
            {"get_r_square", "``R square`` : {} -> {}", "R square"},
            {"get_r_square_adjusted", "``R square adjusted`` : {} -> {}", "adjusted R square"},
            {"get_mse", "``Mean squared error`` : {} -> {}", "mean squared error"},
            {"get_mae", "``Mean absolute error`` : {} -> {}", "mean absolute error"},
            {"get_rmse", "``Root mena squared error`` : {} -> {}", "root mean squared error"},
        };
        r.charts = {{"get_residual_plot", "./Enacting_Reports/residual_before{}.png",
                     "./Enacting_Reports/residual_after{}.png", "residual plot"}};
        r.steps = {"remove_columns_sparsity", "remove_columns_correlation", "remove_skew",
                   "remove_kurtosis"};
        r.sentences = {
            {0, nullptr, "constant_sent_sparse", true, "sparsity"},
            {1, "vif_constant", kVifSentence, false, "variance inflation"},
            {1, "pearson_constant", kPearsonSentence, false, "Pearson correlation"},
            {1, "target_correlation_constant", kWeakTargetSentenceLinear, false,
             "correlation with the target"},
            {2, nullptr, "constant_sent_skew", true, "skew"},
            {3, nullptr, "constant_sent_kurtosis", true, "kurtosis"},
        };
        r.layout = {{Item::Pair, 0}, {Item::Close}, {Item::Blank}, {Item::Close}};
        return r;
    }();
    return run;
}

const Run& tree_run() {
    static const Run run = [] {
        Run r;
        r.method = "tree_classification_enact";
        r.target_type = "categorical";
        r.classification = true;
        r.title = "Quorvia Enact Report for Tree based classification Regression";
        r.base = "./Enacting_Reports/Tree_enact_report";
        r.metrics = classification_metrics();
        r.charts = classification_charts();
        r.steps = {"remove_columns_sparsity"};
        r.sentences = {{0, nullptr, "constant_sent_sparse", true, "sparsity"}};
        r.layout = classification_layout();
        return r;
    }();
    return run;
}

// The classification runs read the class probabilities that the object took
// at construction; without them the run ends here, before it changes anything.
void require_probabilities(py::handle self, const Run& run) {
    if (py::hasattr(self, "predicted_probability") && py::hasattr(self, "two_class_probability"))
        return;
    const std::string method = run.method;
    py::ssize_t distinct = py::len(global("np").attr("unique")(self.attr("y_train")));
    if (distinct != 2) {
        raise(PyExc_ValueError, method + " needs a target of two classes: y_train holds " +
                                    text_of(py::int_(distinct)) + " distinct values");
    }
    raise(PyExc_ValueError, method + " needs the class probabilities of the model, which has no "
                                     "predict_proba");
}

// The routine object of the model before the removals (as the object took it
// at construction, with the test table as it stands now) or of the refitted
// model on the reduced test table.
py::object before_routine(py::handle self, const Run& run) {
    py::kwargs kw;
    kw["predicted"] = self.attr("prediction");
    kw["actual"] = self.attr("y_test");
    if (run.classification) {
        kw["predicted_probability"] = self.attr("predicted_probability");
        kw["two_class_probability"] = self.attr("two_class_probability");
        kw["weight"] = self.attr("weight");
    }
    kw["data"] = self.attr("X_test");
    kw["markdown_report"] = false;
    return routine(kw);
}

py::object after_routine(py::handle self, const Run& run) {
    py::object model = self.attr("model");
    py::kwargs kw;
    kw["predicted"] = model.attr("predict")(self.attr("X_test"));
    kw["actual"] = self.attr("y_test");
    if (run.classification) {
        py::object probabilities = model.attr("predict_proba")(self.attr("X_test"));
        kw["predicted_probability"] = second_column(probabilities);
        kw["two_class_probability"] = probabilities;
    }
    kw["weight"] = weight_of(model);
    kw["data"] = self.attr("X_test");
    kw["markdown_report"] = false;
    return routine(kw);
}

std::vector<reporting::Answer> measure(py::handle routine_object, const Run& run) {
    std::vector<reporting::Answer> values;
    for (const Metric& metric : run.metrics) values.push_back(reporting::ask(routine_object, metric.getter));
    return values;
}

// A removal sentence: the template with the removed names in place of its
// "{}". Names made of ordinary characters stand in the template's code span
// as they are; a name that could end the span or read as HTML turns the span
// into a <code> element holding the escaped names.
py::str removal_sentence(const py::str& sentence, py::handle removed) {
    const std::string names = reporting::join_names(removed);
    const std::string span = reporting::code_span(names);
    if (span == "``" + names + "``") return sentence.attr("format")(names);
    std::string text = reporting::text_of(sentence);
    std::size_t at = text.find("{}");
    if (at == std::string::npos) return sentence.attr("format")(names);  // a template without a plain {}
    std::size_t begin = at, end = at + 2;
    while (begin > 0 && text[begin - 1] == '`') --begin;
    while (end < text.size() && text[end] == '`') ++end;
    return py::str(text.substr(0, begin) + span + text.substr(end));
}

// Closes the current figure when the run itself opened it; a figure the
// analyst had open before the run is left alone.
void close_run_figure(py::handle plt, const py::list& open_before) {
    py::list open = plt.attr("get_fignums")();
    if (py::len(open) == 0) return;
    py::object current = plt.attr("gcf")().attr("number");
    if (!contains(open_before, current)) plt.attr("close")();
}

// Draws every chart of the run on `routine_object` and saves each under its
// before (or after) image path; for each chart, empty when it was drawn, else
// why it could not be.
std::vector<std::string> draw_charts(py::handle plt, py::handle routine_object, const Run& run,
                                     bool after, const py::str& suffix,
                                     reporting::ClaimedFiles& claimed) {
    std::vector<std::string> not_drawn;
    for (const Chart& chart : run.charts) {
        reporting::Answer answer;
        const bool saved = reporting::save_new_chart(
            plt,
            [&] {
                answer = reporting::ask(routine_object, chart.getter);
                return answer.result;
            },
            format(after ? chart.after : chart.before, suffix), claimed);
        not_drawn.push_back(saved ? "" : answer.missing() ? answer.why : "its getter drew no chart of its own");
    }
    return not_drawn;
}

// One sentence for each removal result that names columns, and one for each
// check that failed. Returns the number of removal sentences.
int removal_sentences(reporting::Document& doc, py::handle self, const Run& run,
                      const std::vector<py::object>& results) {
    int flag = 0;
    for (const Sentence& s : run.sentences) {
        py::object result = results[s.step];
        if (s.key) result = result[global(s.key)];
        if (result.is_none()) {
            auto why = pyglue::noted_failure(self, step_note(run.steps[s.step], s.key));
            doc.line(format(kCheckFailed, s.check,
                            reporting::escape_markdown(why ? *why : "the check gave no result")));
            continue;
        }
        if (!names_columns(result)) continue;
        doc.line(removal_sentence(s.constant ? py::str(global(s.sentence)) : py::str(s.sentence),
                                  result));
        ++flag;
    }
    return flag;
}

// The image pair line of one chart, or what of it was drawn, and a note for
// each of its two charts that could not be drawn.
void image_pair(reporting::Document& doc, const Chart& chart, const std::string& before_failed,
                const std::string& after_failed, const py::str& suffix) {
    const bool before_drawn = before_failed.empty(), after_drawn = after_failed.empty();
    const py::str before = format(chart.before, suffix);
    const py::str after = format(chart.after, suffix);
    if (before_drawn && after_drawn) {
        reporting::image_pair(doc, kBeforeTag, before, kAfterTag, after);
    } else if (before_drawn) {
        doc.line(format(kBeforeTag, before));
    } else if (after_drawn) {
        doc.line(format(kAfterTag, after));
    }
    const std::string chart_name = chart.name;
    if (!before_drawn) {
        doc.line(reporting::chart_not_drawn(chart_name + " of the model before the changes", before_failed));
    }
    if (!after_drawn) {
        doc.line(reporting::chart_not_drawn(chart_name + " of the refitted model", after_failed));
    }
}

void header(reporting::Document& doc, int level, const char* constant) {
    doc.header(level, reporting::text_of(global(constant)).c_str());
}

// The model's own state: its attributes, deep-copied, since a fit trains the
// model in place. Attributes that cannot be deep-copied (a lock, an open
// file) are kept as they stand, which still undoes a fit that replaces its
// fitted attributes, as scikit-learn's do. None for a model without a
// __dict__.
py::object model_state(py::handle model) {
    py::object attributes = py::getattr(model, "__dict__", py::none());
    if (!py::isinstance<py::dict>(attributes)) return py::none();
    std::string why;
    auto copied = guarded([&] { return py::module_::import("copy").attr("deepcopy")(attributes); }, why);
    return copied ? *copied : py::object(py::dict(attributes));
}

// What a run changes on the object, as it stood before the run: the two
// tables, the target type, the model object and that model's state. Unless
// kept, it is put back when the run ends in any way (KeyboardInterrupt
// included): a run that fails leaves the object, and the caller's own model
// object, as they were, so that calling it again starts from the same tables
// and the same model.
class BeforeRun {
public:
    explicit BeforeRun(py::object self)
        : self_(std::move(self)), tables_(tables_of(self_)), model_(self_.attr("model")),
          state_(model_state(model_)) {
        if (py::hasattr(self_, "target_type")) target_type_ = self_.attr("target_type");
    }
    ~BeforeRun() {
        if (kept_) return;
        clean_up("putting the enactment object back as it was before the run", [&] { restore(); });
    }
    BeforeRun(const BeforeRun&) = delete;
    BeforeRun& operator=(const BeforeRun&) = delete;

    void keep() { kept_ = true; }

private:
    void restore() {
        store(self_, tables_);
        if (target_type_) {
            self_.attr("target_type") = *target_type_;
        } else if (py::hasattr(self_, "target_type")) {
            py::delattr(self_, "target_type");
        }
        self_.attr("model") = model_;
        if (!state_.is_none()) {
            py::object attributes = model_.attr("__dict__");
            attributes.attr("clear")();
            attributes.attr("update")(state_);
        }
    }

    py::object self_;
    Tables tables_;
    py::object model_;
    py::object state_;
    std::optional<py::object> target_type_;
    bool kept_ = false;
};

// A run: measure and draw the model as given, remove the flagged columns,
// refit, then write the report (what went and why; when anything went, the
// metrics and charts before and after) and show it. Files are named by the
// object's stamp, or the next suffix under which the run can claim all of its
// files (an earlier run of this object, or a report of an object made in the
// same second, in this process or another, holds the stamp). A run that fails
// leaves no file of its own behind, and the object's tables, target type and
// model, the model's state included, as they were before it.
py::object enact(const Run& run, py::object self) {
    if (run.classification) require_probabilities(self, run);
    BeforeRun before_run(self);
    self.attr("target_type") = run.target_type;

    py::object os = global("os");
    py::object plt = global("plt");
    const std::string folder = reporting::text_of(self.attr("enact_report_path"));
    reporting::ReportFiles files{"Enacting_Reports", folder.c_str(), {}};
    files.templates.push_back(std::string(run.base) + "{}.md");
    for (const Chart& chart : run.charts) {
        files.templates.push_back(chart.before);
        files.templates.push_back(chart.after);
    }
    reporting::ensure_folder(os, files);
    reporting::ClaimedFiles claimed(os, files, py::str(self.attr("dt_string")));
    const py::str& suffix = claimed.suffix();
    const py::str document = format((std::string(run.base) + "{}.md").c_str(), suffix);
    const py::list figures_before = plt.attr("get_fignums")();

    py::object before = before_routine(self, run);
    const std::vector<reporting::Answer> before_values = measure(before, run);
    const std::vector<std::string> before_drawn = draw_charts(plt, before, run, false, suffix, claimed);

    std::vector<py::object> results;
    for (const char* step : run.steps) results.push_back(self.attr(step)());
    // The refitted model is what fit returns, or, from a fit that returns
    // None (training in place), the object it was called on.
    py::object model = self.attr("model");
    py::object fitted = model.attr("fit")(self.attr("X_train"), self.attr("y_train"));
    self.attr("model") = fitted.is_none() ? model : fitted;

    reporting::Document doc(global("MdUtils")(py::arg("file_name") = py::str(run.base) + suffix,
                                            py::arg("title") = run.title));
    header(doc, 1, "constant_title_rec_enact");
    if (removal_sentences(doc, self, run, results) == 0) {
        doc.paragraph(global("constant_no_changes"));
    } else {
        header(doc, 1, "constant_title_metric_change");
        py::object after = after_routine(self, run);
        const std::vector<reporting::Answer> after_values = measure(after, run);
        for (std::size_t i = 0; i < run.metrics.size(); ++i) {
            doc.line(format(run.metrics[i].line, before_values[i].result, after_values[i].result));
        }
        // Why a value above is None, one line each.
        for (std::size_t i = 0; i < run.metrics.size(); ++i) {
            const std::string metric = run.metrics[i].name;
            if (before_values[i].missing()) {
                doc.line(reporting::not_computed_note(
                    "The " + metric + " of the model before the changes", before_values[i].why));
            }
            if (after_values[i].missing()) {
                doc.line(reporting::not_computed_note("The " + metric + " of the refitted model",
                                                      after_values[i].why));
            }
        }
        const std::vector<std::string> after_drawn = draw_charts(plt, after, run, true, suffix, claimed);

        header(doc, 1, "constant_title_vis_change");
        header(doc, 2, "constant_title_before_after");
        for (const Layout& item : run.layout) {
            if (item.item == Item::Blank) {
                doc.blank();
            } else if (item.item == Item::Close) {
                close_run_figure(plt, figures_before);
            } else {
                image_pair(doc, run.charts[item.chart], before_drawn[item.chart],
                           after_drawn[item.chart], suffix);
            }
        }
    }
    claimed.add(document);
    doc.write();
    claimed.keep();
    before_run.keep();

    if (truth(os.attr("path").attr("isfile")(document))) {
        global("display")(global("Markdown")(document));
    }
    return py::none();
}

py::object logistic_enact(py::object self) { return enact(logistic_run(), self); }

py::object linear_enact(py::object self) { return enact(linear_run(), self); }

py::object tree_classification_enact(py::object self) { return enact(tree_run(), self); }

}  // namespace

QUORVIA_MODULE(m) {
    m.doc() =
        "Acting on the validation checks' advice: EnactHelper's column-removal steps, and "
        "Enact's runs that remove the flagged columns, refit the model and write a "
        "before-and-after report under ./Enacting_Reports.";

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
    m.attr("constant_sent_skew") =
        "The columns ``{}`` have been removed since their skewness lies outside -1.96 to 1.96.";
    m.attr("constant_sent_kurtosis") =
        "The columns ``{}`` have been removed since their kurtosis lies outside -2 to 2.";

    py::object helper = make_class(m, "EnactHelper");
    def_function(helper, "__init__", &init, py::arg("self"), py::arg("X_train"), py::arg("y_train"),
                 py::arg("X_test"), py::arg("y_test"), py::arg("model"),
                 py::arg("correlation_threshold") = 0.8, py::arg("vif_factor") = 5,
                 py::arg("probability_threshold") = 0.5, py::arg("detect_type") = "auto-2",
                 py::doc(kInitDoc));
    def_function(helper, "remove_columns_sparsity", &remove_columns_sparsity, py::arg("self"),
                 py::doc(kSparsityDoc));
    def_function(helper, "remove_columns_correlation", &remove_columns_correlation,
                 py::arg("self"), py::doc(kCorrelationDoc));
    def_function(helper, "remove_skew", &remove_skew, py::arg("self"), py::doc(kSkewDoc));
    def_function(helper, "remove_kurtosis", &remove_kurtosis, py::arg("self"),
                 py::doc(kKurtosisDoc));
    m.attr("EnactHelper") = helper;

    py::object enact = make_class(m, "Enact", {helper});
    def_function(enact, "logistic_enact", &logistic_enact, py::arg("self"), py::doc(kLogisticDoc));
    def_function(enact, "linear_enact", &linear_enact, py::arg("self"), py::doc(kLinearDoc));
    def_function(enact, "tree_classification_enact", &tree_classification_enact, py::arg("self"),
                 py::doc(kTreeDoc));
    m.attr("Enact") = enact;
}
