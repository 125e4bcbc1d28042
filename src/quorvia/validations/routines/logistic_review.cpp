// Validation report of a binary logistic regression model: the console report
// (print_report), the Markdown report under ./Reports (markdown_report), and
// the dispatcher that runs them as the routine object's two switches say. The
// skeleton shared with the other model families is in review_common.hpp; this
// file holds what is the logistic report's own.
#include "pyglue/module.hpp"
#include "review_common.hpp"

namespace py = pybind11;
using namespace review;

namespace {

const Family& family() {
    static const Family f = [] {
        Family f;
        f.target_type = "categorical";

        f.echo_sparsity = true;
        f.sparsity_none = "There are no sparse columns in the given data.";
        f.sparsity_tail =
            " has more than 40 percentage missing values. These columns are sparse and it is "
            "recommended to remove these columns";
        f.console_distribution = nullptr;
        f.correlation_heading = "\nCorrelation Checks :";
        f.correlation_heading_first = false;
        f.metrics_header = "Generic Recommendation";
        f.separators_after_metrics = 1;
        f.mutual_information_text =
            "Mutual information is calculated between two variables and measures the reduction "
            "in uncertainty for one variable given a known value of the other variable. The known "
            "variable will be the features in the model and the other variable will be the "
            "actual target";
        f.separators_after_mutual_information = 1;
        f.console_visuals = {
            print_step("The K-S statistic plot, or the Kolmogorov Smirnov statistic plot, is a "
                       "plot that tells you whether the model gets confused when it comes to "
                       "predicting the different labels in your dataset."),
            print_step("When the K-S value drops below 0.1, it indicates that the model's fit is "
                       "not significant in distinguishing classes. It is recommended to hypertune "
                       "or try other modelling approaches."),
            show_step("get_ks_plot"),
            print_step("The Receiver Operator Characteristic (ROC) curve is an evaluation metric "
                       "for binary classification problems. It is a probability curve that plots "
                       "the TPR against FPR at various threshold values and essentially separates "
                       "the \xE2\x80\x98signal\xE2\x80\x99 from the \xE2\x80\x98noise\xE2\x80\x99."),
            print_step("\tRecommendation : It is recommended that curves should not be closer to "
                       "the baseline diagonal. If it's closer then the model will not be accurate"),
            show_step("get_roc"),
            print_step("The Area Under the Curve (AUC) is the measure of the ability of a "
                       "classifier to distinguish between classes and is used as a summary of the "
                       "ROC curve."),
            print_step("\tRecommendation : It is recommended to have the AUC in range of 0.5 to 1 "
                       "and if so there is a high chance that the classifier will be able to "
                       "distinguish the positive class values from the negative class values."),
            print_step("\tTips : When AUC=0.5, the classifier is either predicting random class or "
                       "constant class for all the data points.        "),
            show_step("get_auc"),
        };

        f.console_metrics = {
            {"Accuracy", "get_accuracy", ">0.7"},
            {"Precision", "get_precision", ">0.8"},
            {"Recall", "get_recall", ">0.8"},
            {"Log Loss", "get_log_loss", "Close to 0"},
            {"R square cox snell", "get_r_square_cox_snell", "const_close_to_one", true},
            {"R square mcfadden", "get_r_square_mcfadden", "const_close_to_one", true},
        };
        f.document_metrics = f.console_metrics;
        f.mutual_information_getter = "get_mutual_information_classification";

        f.title = "Logistic Regression Report";
        f.file_base = "./Reports/Logistic_regression_report";
        f.markdown_distribution = nullptr;
        f.mutual_information_paragraph = f.mutual_information_text;
        f.markdown_visuals = classification_visuals(kKsIllustration, kRocIllustration,
                                                    kAucIllustration);
        f.markdown_visuals.push_back(md_step(Op::Blank));
        return f;
    }();
    return f;
}

void print_report(py::object self) { console_report(self, family()); }
void markdown_report(py::object self) { document_report(self, family()); }
void logistic_review(py::object self) { dispatch(self, family()); }

}  // namespace

QUORVIA_MODULE(m) {
    py::options options;
    options.disable_function_signatures();
    m.doc() = "Validation report of a binary logistic regression model: the console report, the Markdown report under ./Reports, and the dispatcher that runs them as the routine object's switches say.";
    bind_report_names(m);
    m.attr("const_close_to_one") = py::str("Close to 1");
    m.def("print_report", &print_report, py::arg("self"));
    m.def("markdown_report", &markdown_report, py::arg("self"));
    m.def("logistic_review", &logistic_review, py::arg("self"));
}
