// Self-check suite of the routine object. Four unittest case classes build a
// routine object from fixed data before every case and call its getters: the
// metric and check getters are compared with expected values, the chart
// getters must open a new figure, and every case then takes the getter's
// inputs away one at a time and checks the missing-parameter line printed.
//
// Every case method is wrapped by unittest.mock.patch("builtins.print"), so
// the printed lines land in the mock the case receives as `mock_print`.
// Module-level names (np, pd, plt, BaseRoutine, ...) are looked up at the
// moment a fixture or case runs, so they can be patched like a Python
// module's globals.
#include "pyglue/module.hpp"
#include "pyglue/pyglue.hpp"
#include "pyglue/suite.hpp"
#include "pyglue/testcase.hpp"
#include "quorvia/validation_tests/fixtures.hpp"

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace py = pybind11;
using namespace pyglue;
using suite_fixture::Logistic;

namespace {

// ---------------------------------------------------------------- small builders

template <class T>
py::list list_of(const std::vector<T>& values) {
    // py::cast converts each element to its Python counterpart, so list_of<int> yields ints and
    // list_of<double> yields floats.
    py::list out;
    for (const T& v : values) out.append(py::cast(v));
    return out;
}

py::list strings(std::initializer_list<const char*> values) {
    py::list out;
    for (const char* v : values) out.append(py::str(v));
    return out;
}

// pd.DataFrame from an ordered mapping of column name to list.
py::object frame(std::initializer_list<std::pair<const char*, py::object>> columns) {
    // A Python dict keeps insertion order, so the frame's columns follow the listing. A repeated
    // name would keep only its last values.
    py::dict mapping;
    for (const auto& [column, values] : columns) mapping[py::str(column)] = values;
    return global("pd").attr("DataFrame")(mapping);
}

// BaseRoutine constructed with the twelve keywords every fixture passes, in
// this order; the other keywords keep the constructor's defaults.
py::object build_routine(py::object predicted, py::object actual, py::object weight,
                         py::object data, py::object predicted_probability,
                         py::object two_class_probability, py::object cluster_centroids,
                         py::object vif_factor) {
    // Twelve keywords. sample1 and sample2 start as None, and only test_get_f_test sets them.
    // correlation_threshold is fixed at 0.4 and detect_type starts as auto-2, which
    // test_get_chi_square changes.
    py::dict kw;
    kw["predicted"] = predicted;
    kw["actual"] = actual;
    kw["weight"] = weight;
    kw["data"] = data;
    kw["predicted_probability"] = predicted_probability;
    kw["two_class_probability"] = two_class_probability;
    kw["sample1"] = py::none();
    kw["sample2"] = py::none();
    kw["cluster_centroids"] = cluster_centroids;
    kw["correlation_threshold"] = py::float_(0.4);
    kw["vif_factor"] = vif_factor;
    kw["detect_type"] = py::str("auto-2");
    // **kw expands the dict into keyword arguments for the BaseRoutine looked up at this moment.
    return global("BaseRoutine")(**kw);
}

// ---------------------------------------------------------------- case steps

py::object routine(py::handle self) { return self.attr("validation_object"); }

// Calls the named getter with no arguments on the routine that setUp last stored, so a rebuild in
// between changes what it reads.
py::object call_getter(py::handle self, const char* getter) {
    return routine(self).attr(getter)();
}

// Overwrites an input attribute of the stored routine in place. Setting it to None is how every
// missing-parameter block removes an input.
void set_input(py::handle self, const char* attr, py::handle value) {
    py::setattr(routine(self), attr, value);
}

// Calls the case's setUp again, which stores a newly built routine and drops the edited one.
// tearDown then deletes only the latest.
void rebuild(py::handle self) { self.attr("setUp")(); }

// assertAlmostEqual rounds the difference to seven places by default, so expected values only need
// to match to that precision.
void check_almost(py::handle self, py::handle value, double expected) {
    self.attr("assertAlmostEqual")(value, py::float_(expected));
}

void check_equal(py::handle self, py::handle value, py::handle expected) {
    self.attr("assertEqual")(value, expected);
}

// Python indexing with an int; on a list, a negative i counts from the end.
py::object item(py::handle container, long i) { return container[py::int_(i)]; }

// A column of a result table as a plain list: table[column].values.tolist().
py::object column_list(py::handle table, const char* column) {
    return table[py::str(column)].attr("values").attr("tolist")();
}

// One missing-parameter block: the input set to None, the getter called, and
// its line required as the latest print.
struct Block {
    const char* input;
    const char* line;
};

// assert_called_with inspects only the most recent print call. Lines printed earlier by setUp or
// the getter do not matter, but any print after the missing-parameter line fails the check.
void missing_block(py::handle self, py::handle mock_print, const char* getter, const Block& b) {
    set_input(self, b.input, py::none());
    call_getter(self, getter);
    mock_print.attr("assert_called_with")(py::str(b.line));
}

// The blocks of a case, each on a freshly rebuilt fixture but the first.
void missing_blocks(py::handle self, py::handle mock_print, const char* getter,
                    const std::vector<Block>& blocks) {
    // The first block runs on the routine as the preceding checks left it. Each later block
    // rebuilds first, so only one input is None when its getter runs. With two blocks: remove A
    // and call, rebuild, remove B and call.
    for (size_t i = 0; i < blocks.size(); ++i) {
        if (i > 0) rebuild(self);
        missing_block(self, mock_print, getter, blocks[i]);
    }
}

py::object current_figure_number() { return global("plt").attr("gcf")().attr("number"); }

// The figure check: the getter must open a new figure (or, with or_equal,
// at least not lower the current figure's number).
void figure_check(py::handle self, const char* getter, bool or_equal) {
    py::object before = current_figure_number();
    call_getter(self, getter);
    py::object after = current_figure_number();
    // With or_equal, the getter may draw on the current figure. Without it, the current figure's
    // number must rise.
    bare_assert(or_equal ? before <= after : before < after);
}

// ---------------------------------------------------------------- fixtures

// A two-class model's output on the 25 logistic rows: hard label,
// probability of class 1 and its complement, as written literals.
struct Scored {
    int label;
    double positive;
    double negative;
};

// A function-local static built on first use. Label is 1 exactly where the class-1 probability
// exceeds 0.5, and each row's two probabilities add to 1; 16 of the 25 labels are 1.
const std::vector<Scored>& scored_rows() {
    static const std::vector<Scored> rows = {
        {1, 0.97600676, 0.02399324}, {0, 0.19899559, 0.80100441}, {1, 0.81004811, 0.18995189},
        {0, 0.42248739, 0.57751261}, {1, 0.86860176, 0.13139824}, {1, 0.93673238, 0.06326762},
        {1, 0.89143822, 0.10856178}, {0, 0.2570261, 0.7429739},   {1, 0.76178288, 0.23821712},
        {1, 0.87687699, 0.12312301}, {1, 0.72872728, 0.27127272}, {0, 0.19244414, 0.80755586},
        {0, 0.40845139, 0.59154861}, {0, 0.05490989, 0.94509011}, {1, 0.70339282, 0.29660718},
        {1, 0.72593168, 0.27406832}, {1, 0.94560149, 0.05439851}, {1, 0.54223176, 0.45776824},
        {1, 0.62195652, 0.37804348}, {0, 0.46316081, 0.53683919}, {1, 0.65396642, 0.34603358},
        {0, 0.4611463, 0.5388537},   {1, 0.68656959, 0.31343041}, {1, 0.63993428, 0.36006572},
        {0, 0.46938155, 0.53061845},
    };
    return rows;
}

void setup_classification(py::object self) {
    // The fixture reseeds numpy, so the labels and rows are the same in every case and after every
    // rebuild.
    Logistic f = suite_fixture::seeded_logistic();
    py::object weight = suite_fixture::logistic_weight();
    py::list prediction, prediction_probability, two_prediction_probability;
    for (const Scored& r : scored_rows()) prediction.append(py::int_(r.label));
    for (const Scored& r : scored_rows()) prediction_probability.append(py::float_(r.positive));
    for (const Scored& r : scored_rows())
        two_prediction_probability.append(list_of<double>({r.negative, r.positive}));
    // data is the whole 25 × 3 X including the constant column, and actual is the fixture's drawn
    // labels. The expected accuracy 0.52 means 13 of 25 rows agree, and precision 0.625 means 10
    // of the 16 predicted ones do.
    self.attr("validation_object") =
        build_routine(prediction, f.y, weight, global("pd").attr("DataFrame")(f.X),
                      prediction_probability, two_prediction_probability, py::none(),
                      py::float_(0.5));
}

// The Boston data set, with the loader's deprecation notice silenced, and
// the notices of the resource readers it calls on this interpreter.
py::object load_boston_quietly(bool return_X_y) {
    py::module_ builtins = py::module_::import("builtins");
    // The filters are set on the scope declared before the loader runs, so the loader call happens
    // under them.
    WarningScope scope;
    scope.filter("ignore", "Function load_boston", builtins.attr("FutureWarning"));
    scope.filter("ignore", "(read|open)_text is deprecated", builtins.attr("DeprecationWarning"));
    py::object loader = global("load_boston");
    return return_X_y ? loader(py::arg("return_X_y") = true) : loader();
}

void setup_regression(py::object self) {
    // Seeds numpy's global generator first; the split below uses its own random_state of 1.
    global("np").attr("random").attr("seed")(1);
    py::object data = load_boston_quietly(false);
    py::tuple Xy = load_boston_quietly(true);
    // A third of the rows is held out. The model is fitted on the rest, and the expected
    // regression metrics are those of its predictions on the held-out rows.
    py::tuple split = global("train_test_split")(Xy[0], Xy[1], py::arg("test_size") = 0.33,
                                                py::arg("random_state") = 1);
    py::object X_train = split[0], X_test = split[1], y_train = split[2], y_test = split[3];
    py::object lr = global("LinearRegression")();
    lr.attr("fit")(X_train, y_train);
    py::object prediction = lr.attr("predict")(X_test);
    py::object features =
        global("pd").attr("DataFrame")(X_test, py::arg("columns") = data.attr("feature_names"));
    // The routine gets only the held-out features, as a frame named by the loader's feature names.
    // No weight or probabilities are passed.
    self.attr("validation_object") =
        build_routine(prediction, y_test, py::none(), features, py::none(), py::none(),
                      py::none(), py::float_(0.5));
}

void setup_clustering(py::object self) {
    suite_fixture::Blobs b = suite_fixture::blobs();
    py::object target = b.target, prediction = b.prediction;
    py::object features = b.features;
    // The clustering model's labels go in the cluster_centroids slot and the make_blobs labels in
    // actual; predicted stays None.
    py::object object =
        build_routine(py::none(), target, py::none(), global("pd").attr("DataFrame")(features),
                      py::none(), py::none(), prediction, py::float_(0.5));
    self.attr("validation_object") = object;
    // Set after construction on the stored object. The six k values pair one to one with the six
    // iteration values, the same numbers the plotting suite's elbow check passes as distortions.
    object.attr("cluster_k_values") = list_of<int>({2, 3, 4, 5, 6, 7});
    py::list iterations = list_of<int>({10, 5, 1});
    for (double v : {0.9, 0.7, 0.5}) iterations.append(py::float_(v));
    object.attr("cluster_k_iteration") = iterations;
}

void setup_data(py::object self) {
    py::object nan = global("np").attr("nan");
    // `missing` not-a-number cells followed by the given values.
    auto missing_then = [&](int missing, std::initializer_list<int> values) {
        py::list out;
        for (int i = 0; i < missing; ++i) out.append(nan);
        for (int v : values) out.append(py::int_(v));
        return out;
    };
    // Column b has four NaN cells out of five and d has three; a and c have none. c has four
    // zeros, yet test_get_check_sparsity expects only b and d. vif_factor here is 5, where the
    // other fixtures use 0.5.
    py::object data = frame({{"a", list_of<int>({1, 0, 1, 1, 3})},
                             {"b", missing_then(4, {1})},
                             {"c", list_of<int>({4, 0, 0, 0, 0})},
                             {"d", missing_then(3, {0, 0})}});
    self.attr("validation_object") =
        build_routine(py::none(), py::none(), py::none(), data, py::none(), py::none(),
                      py::none(), py::int_(5));
}

// Deletes the attribute so no routine carries over from one case to the next; the next case's
// setUp builds a new one.
void teardown(py::object self) { py::delattr(self, "validation_object"); }

// ---------------------------------------------------------------- case tables

// A getter whose number is compared with one expected value, then its blocks.
struct ValueCase {
    const char* test;
    const char* getter;
    double expected;
    std::vector<Block> blocks;
};

// The value is checked first, on the untouched routine, before any block removes an input.
void run_value_case(py::object self, py::object mock_print, const ValueCase& c) {
    check_almost(self, call_getter(self, c.getter), c.expected);
    missing_blocks(self, mock_print, c.getter, c.blocks);
}

// A getter returning the mutual-information table: its leading scores, then
// the blocks.
struct ScoreCase {
    const char* test;
    const char* getter;
    std::vector<double> expected;
    std::vector<Block> blocks;
};

void run_score_case(py::object self, py::object mock_print, const ScoreCase& c) {
    // Only the first expected.size() entries of the score column are checked; the remaining rows
    // are not examined.
    py::object mif_score = column_list(call_getter(self, c.getter), "Mutual Information Score");
    for (size_t i = 0; i < c.expected.size(); ++i)
        check_almost(self, item(mif_score, static_cast<long>(i)), c.expected[i]);
    missing_blocks(self, mock_print, c.getter, c.blocks);
}

// A chart getter: the figure check, then its two blocks.
struct ChartCase {
    const char* test;
    const char* getter;
    bool or_equal;
    Block first;
    Block second;
};

void run_chart_case(py::object self, py::object mock_print, const ChartCase& c) {
    figure_check(self, c.getter, c.or_equal);
    // The two blocks become a temporary vector, so the first runs after the figure check and the
    // second after a rebuild.
    missing_blocks(self, mock_print, c.getter, {c.first, c.second});
}

// The attribute removed is predicted, while the printed lines say prediction; a block stores the
// attribute name and the line separately.
Block pred(const char* line) { return {"predicted", line}; }
Block act(const char* line) { return {"actual", line}; }

const std::vector<ValueCase>& classification_values() {
    // The cox snell and mcfadden cases remove three inputs each (actual, weight, data); the other
    // value cases remove two.
    static const std::vector<ValueCase> cases = {
        {"test_get_accuracy", "get_accuracy", 0.52,
         {act("Accuracy -> Parameter Missing : actual - Ground truth for Prediction"),
          pred("Accuracy -> Parameter Missing : prediction - Predicted data series by the model")}},
        {"test_get_precision", "get_precision", 0.625,
         {act("Precision -> Parameter Missing : actual - Ground truth for Prediction"),
          pred("Precision -> Parameter Missing : prediction - Predicted data series by the model")}},
        {"test_get_recall", "get_recall", 0.625,
         {act("Recall -> Parameter Missing : actual - Ground truth for Prediction"),
          pred("Recall -> Parameter Missing : prediction - Predicted data series by the model")}},
        {"test_get_r_square_cox_snell", "get_r_square_cox_snell", 0.4674971739265741,
         {act("R square cox snell -> Parameter Missing : actual - Ground truth for Prediction"),
          {"weight", "R square cox snell -> Parameter Missing : weight - weight of the trained model"},
          {"data",
           "R square cox snell -> Parameter Missing : data - Whole feature data used for the model"}}},
        {"test_get_r_square_cox_mcfadden", "get_r_square_mcfadden", 0.4822080860722394,
         {act("R square mcfadden -> Parameter Missing : actual - Ground truth for Prediction"),
          {"weight", "R square mcfadden -> Parameter Missing : weight - weight of the trained model"},
          {"data",
           "R square mcfadden -> Parameter Missing : data - Whole feature data used for the model"}}},
        {"test_get_log_loss", "get_log_loss", 16.578804572940374,
         {act("Log Loss -> Parameter Missing : actual - Ground truth for Prediction"),
          pred("Log Loss -> Parameter Missing : prediction - Predicted data series by the model")}},
    };
    return cases;
}

const ScoreCase& classification_scores() {
    static const ScoreCase c = {
        "test_get_mutual_information_classification",
        "get_mutual_information_classification",
        {0.2184027331980618, 0.1901815099768387, 0.0981170189123477},
        {act("Mutual Information Classification -> Parameter Missing : actual - Ground truth for "
             "Prediction"),
         {"data",
          "Mutual Information Classification -> Parameter Missing : data - Whole feature data used "
          "for the model"}}};
    return c;
}

const std::vector<ChartCase>& classification_charts() {
    // All four classification charts require a strictly higher figure number. The AUC and
    // calibration cases remove predicted_probability before actual.
    static const std::vector<ChartCase> cases = {
        {"test_get_ks_plot", "get_ks_plot", false,
         act("KS plot -> Parameter Missing : actual - Ground truth for Prediction"),
         {"two_class_probability",
          "KS plot -> Parameter Missing : two_class_probability - Data frame that is the "
          "probability of two class"}},
        {"test_get_roc", "get_roc", false,
         act("ROC -> Parameter Missing : actual - Ground truth for Prediction"),
         {"two_class_probability",
          "ROC -> Parameter Missing : two_class_probability - Data frame that is the probability "
          "of two class"}},
        {"test_get_auc", "get_auc", false,
         {"predicted_probability",
          "AUC -> Parameter Missing : predicted_probability - Data series that is the probability "
          "of class"},
         act("AUC -> Parameter Missing : actual - Ground truth for Prediction")},
        {"test_get_calibration_curve", "get_calibration_curve", false,
         {"predicted_probability",
          "Calibration Curve -> Parameter Missing : predicted_probability - Data series that is "
          "the probability of class"},
         act("Calibration Curve -> Parameter Missing : actual - Ground truth for Prediction")},
    };
    return cases;
}

const std::vector<ValueCase>& regression_values() {
    static const std::vector<ValueCase> cases = {
        {"test_get_r_square", "get_r_square", 0.7649416667641531,
         {act("R square -> Parameter Missing : actual - Ground truth for Prediction"),
          pred("R square -> Parameter Missing : prediction - Predicted data series by the model")}},
        {"test_get_r_square_adjusted", "get_r_square_adjusted", 0.7449693900839831,
         {act("R square adjusted -> Parameter Missing : actual - Ground truth for Prediction"),
          pred("R square adjusted -> Parameter Missing : prediction - Predicted data series by the "
               "model")}},
        {"test_get_mse", "get_mse", 20.698475744484377,
         {act("Mean squared error -> Parameter Missing : actual - Ground truth for Prediction"),
          pred("Mean squared error -> Parameter Missing : prediction - Predicted data series by the "
               "model")}},
        {"test_get_mae", "get_mae", 3.417472278801665,
         {act("Mean absolute error -> Parameter Missing : actual - Ground truth for Prediction"),
          pred("Mean absolute error -> Parameter Missing : prediction - Predicted data series by "
               "the model")}},
        {"test_get_rmse", "get_rmse", 4.549557752626553,
         {act("Root mean squared error -> Parameter Missing : actual - Ground truth for Prediction"),
          pred("Root mean squared error -> Parameter Missing : prediction - Predicted data series "
               "by the model")}},
    };
    return cases;
}

const ScoreCase& regression_scores() {
    static const ScoreCase c = {
        "test_get_mutual_information_regression",
        "get_mutual_information_regression",
        {0.6406117266122826, 0.6113492792654274, 0.34334452134373183, 0.34168047342971164},
        {act("Mutual Information Regression -> Parameter Missing : actual - Ground truth for "
             "Prediction"),
         {"data",
          "Mutual Information Regression -> Parameter Missing : data - Whole feature data used for "
          "the model"}}};
    return c;
}

const std::vector<ChartCase>& regression_charts() {
    // Only the data-relation chart uses or_equal and removes data before actual.
    static const std::vector<ChartCase> cases = {
        {"test_get_residual_plot", "get_residual_plot", false,
         act("Residual Plot -> Parameter Missing : actual - Ground truth for Prediction"),
         pred("Residual Plot -> Parameter Missing : prediction - Predicted data series by the "
              "model")},
        {"test_get_data_relation", "get_data_relation", true,
         {"data", "Data relation -> Parameter Missing : data - Whole feature data used for the model"},
         act("Data relation -> Parameter Missing : actual - Ground truth for Prediction")},
    };
    return cases;
}

// ---------------------------------------------------------------- clustering cases

constexpr const char* kDunn = "get_dunn_index";
constexpr const char* kElbow = "get_elbow";

void test_get_dunn_index(py::object self, py::object mock_print) {
    // The result is indexed as a sequence of rows. Only columns 2 and 3 of the first four rows are
    // checked, and both columns of a row expect the same value.
    py::object output_list = call_getter(self, kDunn);
    struct Cell {
        long row, column;
        double expected;
    };
    static const Cell cells[] = {
        {0, 2, 0.7520040847925598}, {0, 3, 0.7520040847925598}, {1, 2, 1.2611627161292054},
        {1, 3, 1.2611627161292054}, {2, 2, 2.0365938502284098}, {2, 3, 2.0365938502284098},
        {3, 2, 3.4155083512805806}, {3, 3, 3.4155083512805806},
    };
    for (const Cell& c : cells) check_almost(self, item(item(output_list, c.row), c.column), c.expected);
    // The first block runs on the routine left by the cell checks; the other two each start from a
    // rebuild.
    missing_blocks(
        self, mock_print, kDunn,
        {{"data", "Dunn index -> Parameter Missing : data - Dataframe used for clustering model"},
         {"cluster_centroids",
          "Dunn index -> Parameter Missing : cluster Centroids - Cluster labels predicted"},
         act("Dunn index -> Parameter Missing : actual - Ground truth for Prediction")});
}

const ValueCase& silhouette_case() {
    // The mean silhouette width of the blob partition over Euclidean distances.
    static const ValueCase c = {
        "test_get_silhoutte_score", "get_silhoutte_score", 0.859856613536243,
        {{"data", "Silhoutte Score -> Parameter Missing : data - Dataframe used for clustering model"},
         {"cluster_centroids",
          "Silhoutte Score -> Parameter Missing : cluster Centroids - Cluster labels predicted"}}};
    return c;
}

void test_get_elbow(py::object self, py::object mock_print) {
    // The first check runs with cluster_train as the constructor left it. The second sets it to
    // False on the same routine, so its starting number includes any figure the first call opened.
    figure_check(self, kElbow, true);
    set_input(self, "cluster_train", py::bool_(false));
    figure_check(self, kElbow, true);

    // These blocks are written out because the last two must set cluster_train between the rebuild
    // and the removal, a step missing_blocks has no place for.
    rebuild(self);
    missing_block(self, mock_print, kElbow,
                  {"data", "Elbow Plot -> Parameter Missing : data - Data used for training"});
    rebuild(self);
    set_input(self, "cluster_train", py::bool_(false));
    missing_block(
        self, mock_print, kElbow,
        {"cluster_k_values", "Elbow Plot -> Parameter Missing : cluster_k_values - K values for the model"});
    rebuild(self);
    set_input(self, "cluster_train", py::bool_(false));
    missing_block(self, mock_print, kElbow,
                  {"cluster_k_iteration",
                   "Elbow Plot -> Parameter Missing : cluster_k_iteration - Respective k iteration "
                   "values"});
}

// ---------------------------------------------------------------- data cases

// The three-column frame and the four-column frame in which "b" is three
// times "a", with their targets.
py::object reduced_frame() {
    return frame({{"a", list_of<int>({1, 0, 1, 1, 3})},
                  {"c", list_of<int>({4, 0, 0, 0, 0})},
                  {"d", list_of<int>({1, 2, 8, 0, 0})}});
}

// For a = [1,0,1,1,3] and c = [4,0,0,0,0], this gives [-0.6, 0, 0.2, 0.2, 0.6]; d plays no part in
// it.
py::object reduced_target(py::handle df) {
    return py::float_(0.2) * df[py::str("a")] - py::float_(0.2) * df[py::str("c")];
}

// b is 3 × a row by row, the pair the intra-correlation case expects in both its Pearson and VIF
// lists.
py::object collinear_frame() {
    return frame({{"a", list_of<int>({1, 0, 1, 1, 3})},
                  {"b", list_of<int>({3, 0, 3, 3, 9})},
                  {"c", list_of<int>({4, 0, 0, 0, 0})},
                  {"d", list_of<int>({1, 2, 8, 0, 0})}});
}

// Row 0: 0.2·1 + 0.3·3 − 0.2·4 + 5·1 = 5.3.
py::object collinear_target(py::handle df) {
    return py::float_(0.2) * df[py::str("a")] + py::float_(0.3) * df[py::str("b")] -
           py::float_(0.2) * df[py::str("c")] + py::int_(5) * df[py::str("d")];
}

py::object skew_frame() {
    return frame({{"a", list_of<int>({1, 2, 3, 4, 5, 6, 7})},
                  {"b", list_of<int>({1, 2, 3, 4, 5, 100, 1000})}});
}

// Dict equality ignores key order, so only the three keys and their values have to match.
py::dict correlation_result(py::object pearson, py::object vif, py::object target) {
    py::dict d;
    d["Pearson"] = pearson;
    d["VIF"] = vif;
    d["Target Correlation"] = target;
    return d;
}

void test_get_check_sparsity(py::object self, py::object mock_print) {
    py::object sparse_columns = call_getter(self, "get_check_sparsity");
    check_equal(self, sparse_columns, strings({"b", "d"}));
    missing_block(self, mock_print, "get_check_sparsity",
                  {"data", "Sparsity -> Parameter Missing : data - used as features for model"});
}

void test_get_intra_correlation(py::object self, py::object mock_print) {
    const char* getter = "get_intra_correlation";
    // The getter's marker for a category with no columns. It is compared as this string, not as an
    // empty list.
    py::str empty("Empty_list");

    py::object df = collinear_frame();
    // Both data and actual are replaced before the call, because the data fixture leaves actual as
    // None.
    set_input(self, "data", df);
    set_input(self, "actual", collinear_target(df));
    py::object correlation_dict = call_getter(self, getter);
    check_equal(self, correlation_dict, correlation_result(strings({"b"}), strings({"a", "b"}), empty));

    df = reduced_frame();
    set_input(self, "data", df);
    set_input(self, "actual", reduced_target(df));
    correlation_dict = call_getter(self, getter);
    check_equal(self, correlation_dict, correlation_result(empty, empty, strings({"d"})));

    // data is removed, then restored from the reduced frame, so the following block has only
    // actual missing.
    missing_block(self, mock_print, getter,
                  {"data", "Correlation -> Parameter Missing : data - used as features for model"});
    set_input(self, "data", df);
    missing_block(self, mock_print, getter,
                  act("Correlation -> Parameter Missing : actual - Ground truth for Prediction"));
}

void test_get_target_correlation(py::object self, py::object mock_print) {
    const char* getter = "get_target_correlation";
    py::object df = reduced_frame();
    py::object y = reduced_target(df);
    // actual is set first so the data block runs with only data missing. The getter is never
    // called with both inputs present.
    set_input(self, "actual", y);
    missing_block(
        self, mock_print, getter,
        {"data", "Correlation with Target -> Parameter Missing : data - used as features for model"});
    set_input(self, "data", df);
    missing_block(
        self, mock_print, getter,
        act("Correlation with Target -> Parameter Missing : actual - Ground truth for Prediction"));
}

py::object chi_square_frame() {
    py::list product = strings({"TV", "TV", "Comp", "TV", "TV", "Comp", "Comp", "Comp", "TV", "Radio",
                                "TV", "Radio", "Radio", "Radio", "Comp", "Comp", "TV", "TV", "Radio",
                                "TV"});
    py::list country = strings({"A", "A", "A", "A", "B", "B", "B", "B", "B", "B", "B", "B", "C", "C",
                                "C", "C", "C", "C", "C", "C"});
    py::list copy = strings({"TV", "TV", "Comp", "TV", "TV", "Comp", "Comp", "Comp", "TV", "TV", "TV",
                             "Comp", "Radio", "Radio", "Comp", "Comp", "TV", "TV", "Radio", "TV"});
    // Product copy differs from Product only at indices 9 and 11, where Radio became TV and Comp.
    return frame({{"Product", product}, {"Country", country}, {"Product copy", copy}});
}

void test_get_chi_square(py::object self, py::object mock_print) {
    set_input(self, "data", chi_square_frame());
    // detect_type changes from auto-2 to auto-4 for this case only; a rebuild would restore
    // auto-2.
    set_input(self, "detect_type", py::str("auto-4"));
    py::object chi_score = call_getter(self, "get_chi_square");
    // The results are strings that join a verdict and its statistic, so they are compared exactly,
    // float digits included.
    check_equal(self, column_list(chi_score, "Chi square value"),
                strings({"Independent :2.75", "Dependent :28.114285714285714",
                         "Independent :6.107142857142858"}));
    missing_block(self, mock_print, "get_chi_square",
                  {"data", "Chi square -> Parameter Missing : data - used as features for model"});
}

void test_get_hl_test(py::object self, py::object mock_print) {
    const char* getter = "get_hl_test";
    Logistic f = suite_fixture::seeded_logistic();
    py::object y_prob = suite_fixture::class_one_probabilities();
    py::slice all{py::none(), py::none(), py::none()};
    py::slice from_one{py::int_(1), py::none(), py::none()};
    // X[:, 1:] keeps the two normal columns and drops the constant one.
    py::object dd = global("pd").attr("DataFrame")(f.X[py::make_tuple(all, from_one)]);

    set_input(self, "data", dd);
    set_input(self, "actual", f.y);
    set_input(self, "predicted_probability", y_prob);
    py::object hl_score = call_getter(self, getter);
    check_almost(self, item(hl_score, 0), 4.95815768369131);
    check_almost(self, item(hl_score, 1), 0.7620388030067029);

    missing_block(self, mock_print, getter,
                  {"data", "Hl Test -> Parameter Missing : data - used as features for model"});
    // Each removed input is restored instead of rebuilt, because setUp would reset the inputs set
    // above to the fixture's. Every call therefore lacks exactly one input.
    set_input(self, "data", dd);
    missing_block(self, mock_print, getter,
                  {"predicted_probability",
                   "Hl Test -> Parameter Missing : predicted_probability - Probability of a class by "
                   "model"});
    set_input(self, "predicted_probability", y_prob);
    missing_block(self, mock_print, getter,
                  act("Hl Test -> Parameter Missing : actual - Ground truth for Prediction"));
}

// Skew and kurtosis: (column, value) pairs, largest first; the values of "b"
// then "a" of the seven-row frame.
void moment_case(py::object self, py::object mock_print, const char* getter, double first,
                 double second, const char* line) {
    set_input(self, "data", skew_frame());
    py::object score = call_getter(self, getter);
    // score[0] and score[1] are pairs whose second element is the value. For a = 1..7 the mean is
    // 4, the variance 4 and the fourth central moment 28, so skew is 0 and excess kurtosis is
    // 28/16 − 3 = −1.25, the second expected values.
    check_almost(self, item(item(score, 0), 1), first);
    check_almost(self, item(item(score, 1), 1), second);
    missing_block(self, mock_print, getter, {"data", line});
}

void test_get_kurtosis_check(py::object self, py::object mock_print) {
    moment_case(self, mock_print, "get_kurtosis_check", 2.0765817465431935, -1.25,
                "Kurtosis Check -> Parameter Missing : data - used as features for model");
}

void test_get_skew_check(py::object self, py::object mock_print) {
    moment_case(self, mock_print, "get_skew_check", 2.002701895451172, 0.0,
                "Skew Check -> Parameter Missing : data - used as features for model");
}

void test_get_f_test(py::object self, py::object mock_print) {
    const char* getter = "get_f_test";
    const std::vector<int> first = {1, 2, 1, 2, 1, 2, 1, 2, 1, 2};
    // first is kept as a vector so sample1 can be set again after its block.
    set_input(self, "sample1", list_of<int>(first));
    set_input(self, "sample2", list_of<int>({1, 3, -1, 2, 1, 5, -1, 6, -1, 2}));
    py::object f_test_score = call_getter(self, getter);
    check_almost(self, item(f_test_score, 0), 0.04621072088724584);
    check_almost(self, item(f_test_score, 1), 0.9999534180083376);

    missing_block(self, mock_print, getter,
                  {"sample1", "F test -> Parameter Missing :Sample1 - data Series"});
    set_input(self, "sample1", list_of<int>(first));
    missing_block(self, mock_print, getter,
                  {"sample2", "F test -> Parameter Missing :Sample2 - data Series"});
}

// ---------------------------------------------------------------- classes

using Body = std::function<void(py::object, py::object)>;

// TestCase is looked up at call time, so bind_imports must already have run.
py::object case_class(py::module_& m, const char* class_name, void (*set_up)(py::object)) {
    py::object cls = make_class(m, class_name, {global("TestCase")});
    def_check(cls, "setUp", set_up);
    def_check(cls, "tearDown", &teardown);
    return cls;
}

// A case method: the body wrapped by patch("builtins.print"), which hands it
// the mock as its second argument for the length of the case.
void def_case(py::handle cls, const char* test, Body body) {
    // patch used as a decorator passes the mock as an extra positional argument after self and
    // restores print when the method returns. The argument names give the method the signature
    // (self, mock_print).
    def_decorated_check(
        cls, test, global("patch")("builtins.print"),
        [body](py::object self, py::object mock_print) { body(std::move(self), std::move(mock_print)); },
        py::arg("self"), py::arg("mock_print"));
}

template <class Case, class Runner>
void def_table_case(py::handle cls, const Case& c, Runner run) {
    // A pointer is captured instead of a copy. It stays valid because every table is a
    // function-local static that is not changed after it is built.
    const Case* entry = &c;
    def_case(cls, c.test, [entry, run](py::object self, py::object mock_print) {
        run(std::move(self), std::move(mock_print), *entry);
    });
}

// The module's imports: the package names in a guarded block whose missing
// modules are passed over, then, in any event, the libraries and once more
// the routine object. Any other failure of the guarded block is raised after
// the libraries are bound.
void bind_imports(py::module_& m) {
    auto pending = deferred_imports([&] {
        bind_from(m, "quorvia.validations.routines", {"BaseRoutine", "ValidationRoutine"});
        bind_from(m, "quorvia.code_generation.prep_snippets", {"find_columns_type"});
    });
    bind_from(m, "unittest", {"TestCase"});
    bind_from(m, "unittest.mock", {"patch"});
    bind_from(m, "scipy.stats", {"bernoulli", "binom"});
    bind_module(m, "np", "numpy");
    bind_from(m, "sklearn.datasets", {"load_boston", "make_blobs"});
    bind_from(m, "sklearn.model_selection", {"train_test_split"});
    bind_module(m, "pd", "pandas");
    bind_from(m, "sklearn.linear_model", {"LinearRegression"});
    bind_module(m, "plt", "matplotlib.pyplot");
    // Bound outside the guarded block and after the libraries.
    bind_from(m, "quorvia.validations.routines", {"BaseRoutine"});
    if (pending) throw std::move(*pending);
}

}  // namespace

QUORVIA_MODULE(m) {
    m.doc() = "Self-check suite of the routine object: its getters against expected values and new figures, and their missing-parameter lines.";

    // Must run before case_class, which reads TestCase from the module's names.
    bind_imports(m);

    py::object classification = case_class(m, "TestHelpersClassification", &setup_classification);
    // One test method per table row, named by the row's test field.
    for (const ValueCase& c : classification_values()) def_table_case(classification, c, run_value_case);
    def_table_case(classification, classification_scores(), run_score_case);
    for (const ChartCase& c : classification_charts()) def_table_case(classification, c, run_chart_case);
    m.attr("TestHelpersClassification") = classification;

    py::object regression = case_class(m, "TestHelpersRegression", &setup_regression);
    for (const ValueCase& c : regression_values()) def_table_case(regression, c, run_value_case);
    def_table_case(regression, regression_scores(), run_score_case);
    for (const ChartCase& c : regression_charts()) def_table_case(regression, c, run_chart_case);
    m.attr("TestHelpersRegression") = regression;

    py::object clustering = case_class(m, "TestHelpersClustering", &setup_clustering);
    // The hand-written cases are function pointers, converted to Body when passed.
    def_case(clustering, "test_get_dunn_index", &test_get_dunn_index);
    def_table_case(clustering, silhouette_case(), run_value_case);
    def_case(clustering, "test_get_elbow", &test_get_elbow);
    m.attr("TestHelpersClustering") = clustering;

    // The data fixture has no actual, predictions or probabilities, so each data case sets the
    // inputs it needs itself.
    py::object data = case_class(m, "TestHelpersData", &setup_data);
    def_case(data, "test_get_check_sparsity", &test_get_check_sparsity);
    def_case(data, "test_get_intra_correlation", &test_get_intra_correlation);
    def_case(data, "test_get_target_correlation", &test_get_target_correlation);
    def_case(data, "test_get_chi_square", &test_get_chi_square);
    def_case(data, "test_get_hl_test", &test_get_hl_test);
    def_case(data, "test_get_kurtosis_check", &test_get_kurtosis_check);
    def_case(data, "test_get_skew_check", &test_get_skew_check);
    def_case(data, "test_get_f_test", &test_get_f_test);
    m.attr("TestHelpersData") = data;
}
