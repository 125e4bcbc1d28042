// The routine object: BaseRoutine holds one model's validation inputs and
// thresholds and offers one getter per metric, check and chart;
// ValidationRoutine adds the three report entry points.
//
// Every getter hands attributes of the object, positionally, to one function
// bound in this module's namespace and returns its result unchanged. When the
// call fails it prints a line for each input on its check list that is None or
// has no rows, and returns None; when no input is missing, one line names the
// measure and the error's own message instead. The reason is also noted
// (pyglue/failures.hpp) for the report section that asked.
#include "pyglue/failures.hpp"
#include "pyglue/function.hpp"
#include "pyglue/module.hpp"
#include "pyglue/pyglue.hpp"
#include "pyglue/unpack.hpp"

#include <vector>

namespace py = pybind11;
using namespace pyglue;

namespace {

// Builds two Python classes, BaseRoutine and ValidationRoutine. The constructor stores model
// inputs and thresholds as instance attributes. Each getter reads a fixed list of those attributes
// and passes them in order to a function looked up by name in this module's namespace. When that
// call raises, the getter tests the inputs on its check list for zero rows or None, prints a line
// for each missing one, notes a reason for the getter's name and returns None. The F test,
// chi-square and elbow getters handle failure their own way. All looked-up names are bound in the
// module body before the classes are built.
constexpr const char* kInitDoc =
    "Initialize the object with values required for functions\n"
    "\n"
    ":param predicted: DataSeries - Binary Values that are predicted by the model\n"
    ":param predicted_probability: DataSeries - Probability of a class predicted by model\n"
    ":param two_class_probability: DataSeries - Probability of the two class predicted by model\n"
    ":param actual: DataSeries - Ground truth value for the data\n"
    ":param weight: Array - Weight of the model trained\n"
    ":param data: DataFrame -Data i.e features that are used for training\n"
    ":param sample1: Data series\n"
    ":param sample2: Data series\n"
    ":param cluster_centroids: DataSeries - Cluster labels predicted by the clustering model\n"
    ":param detect_type: String - (auto-x/datatype  x indicates the unique number to have for "
    "a categorical column)\n"
    ":param cluster_k_values: List - list of k values chosen for clustering\n"
    ":param cluster_k_iteration: List - list of error value for each k values\n"
    ":param cluster_train: Boolean - (True/False) Whether the model should be trained or not for "
    "elbow plot\n"
    ":param markdown_report: Boolean - (True/False) Whether the report is stored and displayed in "
    "markdown or not\n"
    ":param print_report: Boolean - (True/False) Whether the report should be printed using "
    "default print statements";

// ---------------------------------------------------------------- getter protocol

struct Check {
    // Attribute name on the routine object that is tested when the getter fails.
    const char* attr;
    // Full line printed when the attribute is missing. Its text before " -> " is the getter's
    // title (see title_of), and its text after the colon becomes the noted reason.
    const char* line;
};

// One row of the getter table: the Python method name, the module-level function it calls, the
// attributes it passes positionally, and the inputs it tests on failure.
struct Getter {
    const char* name;
    // Resolved with global() at call time, so it must match a name bound in the module body.
    const char* func;
    // Read in this order and passed positionally, so the order must match the called function's
    // parameters.
    std::vector<const char*> args;
    // Must not be empty for any getter routed through call_getter, because title_of reads the
    // first entry.
    std::vector<Check> checks;
};

// "<title> -> Parameter Missing : <label> - <description>" told as
// "<label> is missing (<description>)".
std::string missing_input(const std::string& line) {
    // Keeps the text after the first colon. With no colon, find returns npos, and npos + 1 wraps
    // to 0, so the whole line is kept.
    std::string rest = line.substr(line.find(':') + 1);
    // Drops the spaces after the colon, so " actual - Ground..." becomes "actual - Ground...".
    rest = rest.substr(rest.find_first_not_of(' '));
    // Splits the label from the description at the first " - ". Example: "Accuracy -> Parameter
    // Missing : actual - Ground truth for Prediction" yields "actual is missing (Ground truth for
    // Prediction)".
    const auto dash = rest.find(" - ");
    // With no separator, the label alone is reported.
    if (dash == std::string::npos) return rest + " is missing";
    return rest.substr(0, dash) + " is missing (" + rest.substr(dash + 3) + ")";
}

// The failure path of one getter call: the missing-parameter lines it
// printed, and at its end the reason noted for the caller.
class FailurePath {
public:
    // self is held as a borrowed handle. The failure path lives only inside one getter call,
    // during which the caller still holds the object.
    FailurePath(py::handle self, const char* getter, std::string title)
        : self_(self), getter_(getter), title_(std::move(title)) {}

    // One check-list entry: the line is printed when the attribute's first
    // dimension is 0 or, where that cannot be read, when it compares equal
    // to None.
    void check(const Check& c) {
        // guard reports whether the block ran without raising. An input with no shape, or whose
        // shape has no first entry, leaves primary false.
        bool primary = guard([&] {
            py::object shape = py::getattr(self_, c.attr).attr("shape");
            // Prints only for zero rows. A readable nonzero first dimension means the input is
            // present, and nothing more is tested for it.
            if (truth(eq(shape[py::int_(0)], py::int_(0)))) say(c.line);
        });
        // Reached only when the shape read failed. np.array(None), which the constructor makes
        // from an absent predicted or actual, is zero-dimensional, so its shape has no first entry
        // and this comparison decides.
        if (!primary && equals_none(py::getattr(self_, c.attr))) say(c.line);
    }

    // Prints the line and records it. finish builds the noted reason from the recorded lines, so a
    // line printed any other way would be left out of the reason.
    void say(const char* line) {
        print(line);
        lines_.push_back(line);
    }

    // The lines printed say why; when none applied, one line names the
    // measure and the error's own message. Returns the getter's None.
    py::object finish(const std::string& why) {
        // Built from the recorded lines joined by "; ", for example "prediction is missing (...);
        // actual is missing (...)".
        std::string reason;
        for (const std::string& line : lines_) {
            if (!reason.empty()) reason += "; ";
            reason += missing_input(line);
        }
        // No input was found missing, so the reason is the exception message captured by guarded.
        // A single "<title> -> could not be computed: <message>" line is printed instead.
        if (lines_.empty()) {
            reason = why;
            pyglue::print(py::str(title_ + " -> could not be computed: " + why));
        }
        // Recorded under the getter's Python name, so the report section that called the getter
        // can find the reason.
        note_failure(self_, getter_, reason);
        // The Python caller learns of the failure only through this None; the exception is not
        // raised again.
        return py::none();
    }

private:
    py::handle self_;
    // The getter's Python name, such as "get_accuracy", used as the key for note_failure.
    const char* getter_;
    // Prefix of the "could not be computed" line.
    std::string title_;
    // Copies of each printed line, in the order they were printed.
    std::vector<std::string> lines_;
};

// A getter's title: what its missing-parameter lines begin with.
std::string title_of(const Getter& g) {
    // Reads the first check, so a getter with an empty check list must not come here; get_f_test
    // supplies its own title.
    const std::string line = g.checks.front().line;
    // Example: "Log Loss -> Parameter Missing : ..." gives "Log Loss".
    return line.substr(0, line.find(" -> "));
}

// One argument of a getter's call. `target_type` is set by a report, not by
// the constructor: read before any report ran, it says so.
py::object argument(py::handle self, const char* name) {
    // Only target_type gets this explanatory AttributeError. Any other absent attribute fails with
    // getattr's own error below.
    if (std::string(name) == "target_type" && !py::hasattr(self, name)) {
        raise(PyExc_AttributeError,
              "target_type is not set: a report sets it (\"numeric\" in linear_review, \"categorical\" in "
              "logistic_review and tree_review); before any report has run, set it on the routine object "
              "to \"numeric\" or \"categorical\"");
    }
    return py::getattr(self, name);
}

// Shared body of every table-driven getter: build the arguments, make the call, and on failure run
// the whole check list.
py::object call_getter(py::handle self, const Getter& g) {
    // Filled by guarded with the exception's message when the block raises.
    std::string why;
    auto result = guarded(
        [&] {
            // Resolved at each call, not when the method is bound.
            py::object f = global(g.func);
            py::tuple args(g.args.size());
            // The attribute reads sit inside the guarded block together with the call, so a
            // failing read is handled like a failing measure.
            for (size_t i = 0; i < g.args.size(); ++i) args[i] = argument(self, g.args[i]);
            return f(*args);
        },
        why);
    // result is empty only when the block raised. On success the function's value is returned
    // unchanged.
    if (result) return *result;
    FailurePath failure(self, g.name, title_of(g));
    // Every check runs, so one failure can print several missing-parameter lines.
    for (const Check& c : g.checks) failure.check(c);
    return failure.finish(why);
}

// Shorthand for a check on the predicted attribute. Its lines call it "prediction", and that label
// appears in the noted reason.
Check pred(const char* title_line) { return {"predicted", title_line}; }

// Built once on first use as a function-local static. It outlives every binding, so references to
// its rows stay valid for the life of the program.
const std::vector<Getter>& getters() {
    // Order of declaration in the class. get_f_test, get_chi_square and
    // get_elbow have failure paths of their own and are bound separately.
    static const std::vector<Getter> table = {
        {"get_accuracy", "accuracy", {"predicted", "actual"},
         {pred("Accuracy -> Parameter Missing : prediction - Predicted data series by the model"),
          {"actual", "Accuracy -> Parameter Missing : actual - Ground truth for Prediction"}}},
        {"get_precision", "precision", {"predicted", "actual"},
         {pred("Precision -> Parameter Missing : prediction - Predicted data series by the model"),
          {"actual", "Precision -> Parameter Missing : actual - Ground truth for Prediction"}}},
        {"get_recall", "recall", {"predicted", "actual"},
         {pred("Recall -> Parameter Missing : prediction - Predicted data series by the model"),
          {"actual", "Recall -> Parameter Missing : actual - Ground truth for Prediction"}}},
        {"get_f1_score", "f1_score", {"predicted", "actual"},
         {pred("F1 score -> Parameter Missing : prediction - Predicted data series by the model"),
          {"actual", "F1 score -> Parameter Missing : actual - Ground truth for Prediction"}}},
        {"get_r_square_cox_snell", "r_square_cox_snell", {"weight", "data", "actual"},
         {{"weight", "R square cox snell -> Parameter Missing : weight - weight of the trained model"},
          {"actual", "R square cox snell -> Parameter Missing : actual - Ground truth for Prediction"},
          {"data",
           "R square cox snell -> Parameter Missing : data - Whole feature data used for the model"}}},
        {"get_r_square_mcfadden", "r_square_mcfadden", {"weight", "data", "actual"},
         {{"weight", "R square mcfadden -> Parameter Missing : weight - weight of the trained model"},
          {"actual", "R square mcfadden -> Parameter Missing : actual - Ground truth for Prediction"},
          {"data",
           "R square mcfadden -> Parameter Missing : data - Whole feature data used for the model"}}},
        {"get_f_test", "f_test", {"sample1", "sample2"}, {}},
        {"get_log_loss", "log_loss", {"predicted", "actual"},
         {pred("Log Loss -> Parameter Missing : prediction - Predicted data series by the model"),
          {"actual", "Log Loss -> Parameter Missing : actual - Ground truth for Prediction"}}},
        {"get_r_square", "r_square", {"predicted", "actual"},
         {pred("R square -> Parameter Missing : prediction - Predicted data series by the model"),
          {"actual", "R square -> Parameter Missing : actual - Ground truth for Prediction"}}},
        {"get_r_square_adjusted", "r_square_adjusted", {"predicted", "actual", "no_of_features"},
         {pred("R square adjusted -> Parameter Missing : prediction - Predicted data series by the "
               "model"),
          {"actual", "R square adjusted -> Parameter Missing : actual - Ground truth for Prediction"}}},
        {"get_mse", "mse", {"predicted", "actual"},
         {pred("Mean squared error -> Parameter Missing : prediction - Predicted data series by the "
               "model"),
          {"actual", "Mean squared error -> Parameter Missing : actual - Ground truth for Prediction"}}},
        {"get_mae", "mae", {"predicted", "actual"},
         {pred("Mean absolute error -> Parameter Missing : prediction - Predicted data series by the "
               "model"),
          {"actual",
           "Mean absolute error -> Parameter Missing : actual - Ground truth for Prediction"}}},
        {"get_rmse", "rmse", {"predicted", "actual"},
         {pred("Root mean squared error -> Parameter Missing : prediction - Predicted data series by "
               "the model"),
          {"actual",
           "Root mean squared error -> Parameter Missing : actual - Ground truth for Prediction"}}},
        {"get_dunn_index", "dunn_index", {"data", "cluster_centroids", "actual"},
         {{"data", "Dunn index -> Parameter Missing : data - Dataframe used for clustering model"},
          {"cluster_centroids",
           "Dunn index -> Parameter Missing : cluster Centroids - Cluster labels predicted"},
          {"actual", "Dunn index -> Parameter Missing : actual - Ground truth for Prediction"}}},
        {"get_silhoutte_score", "silhoutte_score", {"data", "cluster_centroids"},
         {{"data", "Silhoutte Score -> Parameter Missing : data - Dataframe used for clustering model"},
          {"cluster_centroids",
           "Silhoutte Score -> Parameter Missing : cluster Centroids - Cluster labels predicted"}}},
        {"get_intra_correlation", "check_correlation",
         {"data", "actual", "correlation_threshold", "vif_factor"},
         {{"data", "Correlation -> Parameter Missing : data - used as features for model"},
          {"actual", "Correlation -> Parameter Missing : actual - Ground truth for Prediction"}}},
        {"get_target_correlation", "correlation_with_target",
         {"data", "actual", "detect_type", "target_type", "probability_threshold",
          "correlation_threshold"},
         {{"data", "Correlation with Target -> Parameter Missing : data - used as features for model"},
          {"actual",
           "Correlation with Target -> Parameter Missing : actual - Ground truth for Prediction"}}},
        {"get_check_sparsity", "check_sparsity", {"data"},
         {{"data", "Sparsity -> Parameter Missing : data - used as features for model"}}},
        {"get_hl_test", "hl_test", {"data", "actual", "predicted_probability"},
         {{"data", "Hl Test -> Parameter Missing : data - used as features for model"},
          {"actual", "Hl Test -> Parameter Missing : actual - Ground truth for Prediction"},
          {"predicted_probability",
           "Hl Test -> Parameter Missing : predicted_probability - Probability of a class by model"}}},
        {"get_mutual_information_classification", "mutual_information_classification",
         {"data", "actual"},
         {{"actual",
           "Mutual Information Classification -> Parameter Missing : actual - Ground truth for "
           "Prediction"},
          {"data",
           "Mutual Information Classification -> Parameter Missing : data - Whole feature data "
           "used for the model"}}},
        {"get_confusion_matrix", "confusion_matrix", {"predicted", "actual"},
         {pred("Confusion Matrix -> Parameter Missing : prediction - Predicted data series by the "
               "model"),
          {"actual", "Confusion Matrix -> Parameter Missing : actual - Ground truth for Prediction"}}},
        {"get_mutual_information_regression", "mutual_information_regression", {"data", "actual"},
         {{"actual",
           "Mutual Information Regression -> Parameter Missing : actual - Ground truth for "
           "Prediction"},
          {"data",
           "Mutual Information Regression -> Parameter Missing : data - Whole feature data used "
           "for the model"}}},
        {"get_chi_square", "chi_square", {"data", "cat_columns"},
         {{"data", "Chi square -> Parameter Missing : data - used as features for model"}}},
        {"get_ks_plot", "ks_chart", {"two_class_probability", "actual"},
         {{"actual", "KS plot -> Parameter Missing : actual - Ground truth for Prediction"},
          {"two_class_probability",
           "KS plot -> Parameter Missing : two_class_probability - Data frame that is the "
           "probability of two class"}}},
        {"get_roc", "roc", {"two_class_probability", "actual"},
         {{"actual", "ROC -> Parameter Missing : actual - Ground truth for Prediction"},
          {"two_class_probability",
           "ROC -> Parameter Missing : two_class_probability - Data frame that is the probability "
           "of two class"}}},
        {"get_auc", "auc", {"predicted_probability", "actual"},
         {{"actual", "AUC -> Parameter Missing : actual - Ground truth for Prediction"},
          {"predicted_probability",
           "AUC -> Parameter Missing : predicted_probability - Data series that is the probability "
           "of class"}}},
        {"get_calibration_curve", "calibration_curve_plot", {"actual", "predicted_probability"},
         {{"actual", "Calibration Curve -> Parameter Missing : actual - Ground truth for Prediction"},
          {"predicted_probability",
           "Calibration Curve -> Parameter Missing : predicted_probability - Data series that is "
           "the probability of class"}}},
        {"get_residual_plot", "residual_plot", {"predicted", "actual"},
         {pred("Residual Plot -> Parameter Missing : prediction - Predicted data series by the "
               "model"),
          {"actual", "Residual Plot -> Parameter Missing : actual - Ground truth for Prediction"}}},
        {"get_elbow", "elbow",
         {"data", "cluster_train", "cluster_k_values", "cluster_k_iteration"},
         {{"data", "Elbow Plot -> Parameter Missing : data - Data used for training"}}},
        {"get_skew_check", "skew_check", {"data"},
         {{"data", "Skew Check -> Parameter Missing : data - used as features for model"}}},
        {"get_kurtosis_check", "kurtosis_check", {"data"},
         {{"data", "Kurtosis Check -> Parameter Missing : data - used as features for model"}}},
        {"get_data_relation", "data_relation", {"data", "actual"},
         {{"actual", "Data relation -> Parameter Missing : actual - Ground truth for Prediction"},
          {"data",
           "Data relation -> Parameter Missing : data - Whole feature data used for the model"}}},
    };
    return table;
}

// Linear search by Python method name; only the three separately written getters use it.
const Getter& getter(const char* name) {
    for (const Getter& g : getters())
        if (std::string(g.name) == name) return g;
    // Reached only if one of those getters' names is renamed in, or dropped from, the table.
    throw std::logic_error("unknown getter");
}

// ---------------------------------------------------------------- departures

// The F test prints at most one line: for the first sample that is missing.
// An array with at least one dimension, a series or a frame is present even
// when empty; anything else is missing when it compares equal to None.
bool sample_missing(py::handle value) {
    // Example: an empty one-dimensional array has shape (0,), of length 1, so it counts as
    // present. A zero-dimensional array has shape () and falls through to the None comparison.
    if (py::hasattr(value, "shape") && py::len(value.attr("shape")) >= 1) return false;
    // A plain list has no shape and does not equal None, so it counts as present.
    return equals_none(value);
}

// Unlike the table getters, it reads sample1 and sample2 directly and tests them with
// sample_missing instead of the row check.
py::object get_f_test(py::object self) {
    const Getter& g = getter("get_f_test");
    std::string why;
    auto result = guarded(
        [&] {
            py::object f = global(g.func);
            py::object s1 = self.attr("sample1");
            py::object s2 = self.attr("sample2");
            return f(s1, s2);
        },
        why);
    if (result) return *result;
    // The title is given here because the table entry has no checks for title_of to read.
    FailurePath failure(self, g.name, "F test");
    // This is an else-if, so sample2 is tested only when sample1 is present. If neither is
    // missing, finish prints the error-message line.
    if (sample_missing(self.attr("sample1"))) {
        // There is no space after the colon; missing_input still gives "Sample1 is missing (data
        // Series)".
        failure.say("F test -> Parameter Missing :Sample1 - data Series");
    } else if (sample_missing(self.attr("sample2"))) {
        failure.say("F test -> Parameter Missing :Sample2 - data Series");
    }
    return failure.finish(why);
}

// Types the columns (which writes cat_columns on the object), then builds the
// chi-square table of the categorical ones.
py::object get_chi_square(py::object self) {
    const Getter& g = getter("get_chi_square");
    std::string why;
    auto result = guarded(
        [&] {
        // Column typing runs first because chi_square needs the categorical columns it yields.
        py::object typing = global("find_columns_type");
        py::object data = self.attr("data");
        py::object detect_type = self.attr("detect_type");
        py::object pair;
        // detect_type equal to "datatype" calls the typing function without a threshold.
        if (eq_true(detect_type, py::str("datatype"))) {
            pair = typing(data);
        } else {
            // Any other value is split on "-", and its last part is read as an integer threshold.
            // The default "auto-2" gives ["auto", "2"] and a threshold of 2. A value whose last
            // part is not an integer makes int raise, which leads to the failure path.
            py::list parts = detect_type.attr("split")("-");
            py::object threshold = global("int")(parts[py::int_(-1)]);
            pair = typing(data, threshold);
        }
        // Keeps the first of the two returned values and stores it on the object. It stays there
        // even if chi_square then fails.
        py::setattr(self, "cat_columns", unpack(pair, 2)[0]);
        py::object chi_square = global(g.func);
        // data and cat_columns are read back from the object, not reused from the locals above.
        py::object data_again = self.attr("data");
        py::object cat_columns = self.attr("cat_columns");
        return chi_square(data_again, cat_columns);
        },
        why);
    if (result) return *result;
    FailurePath failure(self, g.name, title_of(g));
    // Only data is checked. If typing fails while data is present, the error-message line is
    // printed.
    for (const Check& c : g.checks) failure.check(c);
    return failure.finish(why);
}

// The elbow chart tests data as the protocol does, and the two k inputs only
// when the clustering is not trained, by comparison with None alone.
py::object get_elbow(py::object self) {
    const Getter& g = getter("get_elbow");
    std::string why;
    auto result = guarded(
        [&] {
            py::object f = global(g.func);
            py::tuple args(g.args.size());
            // Reads attributes with getattr directly, so it skips the target_type message in
            // argument().
            for (size_t i = 0; i < g.args.size(); ++i) args[i] = self.attr(g.args[i]);
            return f(*args);
        },
        why);
    if (result) return *result;
    FailurePath failure(self, g.name, title_of(g));
    // data gets the zero-rows-or-None check through the shared protocol.
    for (const Check& c : g.checks) failure.check(c);
    // The k inputs are tested only when cluster_train is false, that is, when the clustering is
    // not trained here.
    if (is_false(self.attr("cluster_train"))) {
        // Only None counts as missing here; an empty list counts as present.
        if (equals_none(self.attr("cluster_k_values")))
            failure.say("Elbow Plot -> Parameter Missing : cluster_k_values - K values for the model");
        if (equals_none(self.attr("cluster_k_iteration")))
            failure.say(
                "Elbow Plot -> Parameter Missing : cluster_k_iteration - Respective k iteration "
                "values");
    }
    return failure.finish(why);
}

// ---------------------------------------------------------------- constructor

void init(py::object self, py::object predicted, py::object actual, py::object weight,
          py::object data, py::object predicted_probability, py::object two_class_probability,
          py::object sample1, py::object sample2, py::object cluster_centroids,
          py::object correlation_threshold, py::object probability_threshold,
          py::object vif_factor, py::object detect_type, py::object cluster_k_values,
          py::object cluster_k_iteration, py::object cluster_train, py::object markdown_report,
          py::object print_report) {
    // numpy is bound as "np" in the module body, so that binding must exist before any object is
    // built.
    py::object np = global("np");
    // predicted, predicted_probability and actual pass through np.array. A default None therefore
    // becomes a zero-dimensional object array, not None. All other inputs are stored as given.
    self.attr("predicted") = np.attr("array")(predicted);
    self.attr("predicted_probability") = np.attr("array")(predicted_probability);
    self.attr("two_class_probability") = two_class_probability;
    self.attr("actual") = np.attr("array")(actual);
    self.attr("weight") = weight;
    self.attr("data") = data;
    self.attr("sample1") = sample1;
    self.attr("sample2") = sample2;
    self.attr("cluster_centroids") = cluster_centroids;
    self.attr("cluster_k_values") = cluster_k_values;
    self.attr("cluster_train") = cluster_train;
    self.attr("cluster_k_iteration") = cluster_k_iteration;
    // The feature count: absent for a table of zero columns, None when the
    // column count cannot be read at all.
    bool counted = guard([&] {
        // Example: a frame of shape (100, 5) stores 5. A frame of shape (100, 0) reads fine but
        // stores nothing, so the attribute stays unset and get_r_square_adjusted fails when it
        // reads it.
        if (truth(gt(data.attr("shape")[py::int_(1)], py::int_(0)))) {
            self.attr("no_of_features") = data.attr("shape")[py::int_(1)];
        }
    });
    // Examples: data left as None, or a one-dimensional series, has no readable second dimension.
    if (!counted) self.attr("no_of_features") = py::none();
    self.attr("correlation_threshold") = correlation_threshold;
    self.attr("probability_threshold") = probability_threshold;
    self.attr("vif_factor") = vif_factor;
    // Read by get_chi_square, either as "datatype" or as "<text>-<integer>".
    self.attr("detect_type") = detect_type;
    self.attr("markdown_report") = markdown_report;
    self.attr("print_report") = print_report;
}

// Each entry point takes only self and hands it to the named review function, resolved at call
// time. It returns None whatever that function returns.
void add_entry_point(py::handle cls, const char* method, const char* dispatcher) {
    def_function(
        cls, method, [dispatcher](py::object self) { global(dispatcher)(self); },
        py::arg("self"));
}

}  // namespace

// Names are bound first; the classes' methods resolve them only when called.
QUORVIA_MODULE(m) {
    m.doc() = "The routine object: BaseRoutine holds one model's validation inputs and thresholds and offers one getter per metric, check and chart; ValidationRoutine adds the three report entry points.";

    bind_module(m, "np", "numpy");
    // The entry points look up logistic_routine, linear_routine and tree_routine, so these
    // bindings must supply those names.
    bind_from(m, "quorvia.validations.routines.logistic_review", {{"logistic_review", "logistic_routine"}});
    bind_from(m, "quorvia.validations.routines.linear_review", {{"linear_review", "linear_routine"}});
    bind_from(m, "quorvia.validations.routines.tree_review", {{"tree_review", "tree_routine"}});
    // Every function named in the getter table's func column must appear in one of these bindings,
    // or that getter fails at each call.
    bind_from(m, "quorvia.validations.graphs",
              {"calibration_curve_plot", "roc", "auc", "ks_chart", "elbow"});
    bind_from(m, "quorvia.validations.graphs", {"residual_plot", "data_relation", "confusion_matrix"});
    bind_from(m, "quorvia.validations.stats",
              {"accuracy", "precision", "recall", "f1_score", "log_loss", "r_square",
               "r_square_adjusted", "check_sparsity", "check_correlation"});
    bind_from(m, "quorvia.validations.stats",
              {"r_square_cox_snell", "r_square_mcfadden", "f_test", "mse", "mae", "rmse",
               "dunn_index", "silhoutte_score", "chi_square"});
    bind_from(m, "quorvia.validations.stats",
              {"hl_test", "kurtosis_check", "skew_check", "mutual_information_classification",
               "mutual_information_regression"});
    bind_from(m, "quorvia.validations.stats.correlation_map", {"correlation_with_target"});
    // Needed only by get_chi_square, for column typing.
    bind_from(m, "quorvia.code_generation.prep_snippets", {"find_columns_type"});

    py::object base = make_class(m, "BaseRoutine");
    // Defaults: every data input None, thresholds 0.8 and 0.5, VIF factor 5, detect_type "auto-2",
    // cluster_train true, markdown_report true, print_report false.
    def_function(base, "__init__", &init, py::arg("self"), py::arg("predicted") = py::none(),
             py::arg("actual") = py::none(), py::arg("weight") = py::none(),
             py::arg("data") = py::none(), py::arg("predicted_probability") = py::none(),
             py::arg("two_class_probability") = py::none(), py::arg("sample1") = py::none(),
             py::arg("sample2") = py::none(), py::arg("cluster_centroids") = py::none(),
             py::arg("correlation_threshold") = 0.8, py::arg("probability_threshold") = 0.5,
             py::arg("vif_factor") = 5, py::arg("detect_type") = "auto-2",
             py::arg("cluster_k_values") = py::none(), py::arg("cluster_k_iteration") = py::none(),
             py::arg("cluster_train") = true, py::arg("markdown_report") = true,
             py::arg("print_report") = false, py::doc(kInitDoc));

    // Methods are bound in table order. The three separately written getters get their own
    // functions, and all others share call_getter.
    for (const Getter& g : getters()) {
        const std::string name = g.name;
        if (name == "get_f_test") {
            def_function(base, g.name, &get_f_test, py::arg("self"));
        } else if (name == "get_chi_square") {
            def_function(base, g.name, &get_chi_square, py::arg("self"));
        } else if (name == "get_elbow") {
            def_function(base, g.name, &get_elbow, py::arg("self"));
        } else {
            // g refers into the static table, which outlives this loop, so the captured reference
            // stays valid after binding.
            def_function(
                base, g.name, [&g](py::object self) { return call_getter(self, g); },
                py::arg("self"));
        }
    }
    m.attr("BaseRoutine") = base;

    // Subclasses BaseRoutine, inheriting its constructor and every getter.
    py::object routine = make_class(m, "ValidationRoutine", {base});
    // Per the message in argument(), these reports set target_type, which get_target_correlation
    // reads.
    add_entry_point(routine, "logistic_review", "logistic_routine");
    add_entry_point(routine, "linear_review", "linear_routine");
    add_entry_point(routine, "tree_review", "tree_routine");
    m.attr("ValidationRoutine") = routine;
}
