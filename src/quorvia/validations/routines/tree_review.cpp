// Validation report of a tree-based classification model: the console report
// (print_report), the Markdown report under ./Reports (markdown_report), and
// the dispatcher that runs them as the routine object's two switches say. The
// skeleton shared with the other model families is in review_common.hpp; this
// file holds what is the tree report's own.
#include "pyglue/module.hpp"
#include "review_common.hpp"

namespace py = pybind11;
using namespace review;

namespace {

const Family& family() {
    static const Family f = [] {
        Family f;
        f.target_type = "categorical";

        f.echo_sparsity = false;
        f.sparsity_none = "There are no sparse columns in the given data.";
        f.sparsity_tail =
            " has more than 40 percentage missing values. These columns are sparse and it is "
            "recommended to remove these columns";
        f.console_distribution = nullptr;
        f.correlation_heading = "Correlation Checks :";
        f.correlation_heading_first = true;
        f.correlation_notes = {
            "Decision trees are by nature immune to multi-collinearity. For example, if you have "
            "2 features which are 99% correlated, when deciding upon a split the tree will choose "
            "only one of them.",
            "Since boosted trees use individual decision trees, they also are unaffected by "
            "multi-collinearity. However, its a good practice to remove any redundant features "
            "from any dataset used for training, irrespective of the model's algorithm.",
        };
        f.metrics_header = "Generic Recommendation";
        f.separators_after_metrics = 0;
        f.mutual_information_text =
            "Mutual information is calculated between two variables and measures the reduction "
            "in uncertainty for one variable given a known value of the other variable. The known "
            "variable will be the features in the model and the other variable will be the "
            "actual target";
        f.separators_after_mutual_information = 2;
        f.console_visuals = {
            print_step("1. The K-S statistic plot, or the Kolmogorov Smirnov statistic plot, is a "
                       "plot that tells you whether the model gets confused when it comes to "
                       "predicting the different labels in your dataset."),
            print_step("When the K-S value drops below 0.1, it indicates that the model's fit is "
                       "not significant in distinguishing classes. It is recommended to hypertune "
                       "or try other modelling approaches."),
            show_step("get_ks_plot"),
            print_step("2. The Receiver Operator Characteristic (ROC) curve is an evaluation "
                       "metric for binary classification problems. It is a probability curve that "
                       "plots the TPR against FPR at various threshold values and essentially "
                       "separates the \xE2\x80\x98signal\xE2\x80\x99 from the "
                       "\xE2\x80\x98noise\xE2\x80\x99."),
            print_step("Recommendation : It is recommended that curves should not be closer to the "
                       "baseline diagonal. If it's closer then the model will not be accurate"),
            show_step("get_roc"),
            print_step("3. The Area Under the Curve (AUC) is the measure of the ability of a "
                       "classifier to distinguish between classes and is used as a summary of the "
                       "ROC curve."),
            print_step("Recommendation : It is recommended to have the AUC in range of 0.5 to 1 "
                       "and if so there is a high chance that the classifier will be able to "
                       "distinguish the positive class values from the negative class values."),
            print_step("Tips : When AUC=0.5, the classifier is either predicting random class or "
                       "constant class for all the data points.        "),
            show_step("get_auc"),
        };

        // The document's table has an F1 score row, which the console table has not.
        f.console_metrics = {
            {"Accuracy", "get_accuracy", ">0.7"},
            {"Precision", "get_precision", ">0.8"},
            {"Recall", "get_recall", ">0.8"},
            {"Log Loss", "get_log_loss", "Close to 0"},
        };
        f.document_metrics = {
            {"Accuracy", "get_accuracy", ">0.7"},
            {"Precision", "get_precision", ">0.8"},
            {"Recall", "get_recall", ">0.8"},
            {"F1 Score", "get_f1_score", ">0.8"},
            {"Log Loss", "get_log_loss", "Close to 0"},
        };
        f.mutual_information_getter = "get_mutual_information_classification";

        f.title = "Classification Report";
        f.file_base = "./Reports/Tree_based_classification_report";
        f.markdown_distribution = nullptr;
        f.correlation_paragraphs = {
            "``Decision trees are by nature immune to multi-collinearity.`` For example, if you "
            "have 2 features which are 99% correlated, when deciding upon a split the tree will "
            "choose only one of them.",
            " ``Also since boosted trees use individual decision trees, they also are unaffected "
            "by multi-collinearity.`` However, its a good practice to remove any redundant "
            "features from any dataset used for training, irrespective of the model's "
            "algorithm.",
        };
        f.mutual_information_paragraph = f.mutual_information_text;
        f.markdown_visuals = classification_visuals(kKsIllustration, kRocIllustration,
                                                    kAucIllustration);
        return f;
    }();
    return f;
}

void print_report(py::object self) { console_report(self, family()); }

void markdown_report(py::object self) { document_report(self, family()); }

void tree_review(py::object self) { dispatch(self, family()); }

}  // namespace

QUORVIA_MODULE(m) {
    py::options options;
    options.disable_function_signatures();
    m.doc() = "Validation report of a tree-based classification model: the console report, the Markdown report under ./Reports, and the dispatcher that runs them as the routine object's switches say.";
    bind_report_names(m);
    m.def("print_report", &print_report, py::arg("self"));
    m.def("markdown_report", &markdown_report, py::arg("self"));
    m.def("tree_review", &tree_review, py::arg("self"));
}
