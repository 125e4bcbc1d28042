// Code text of gini_index.
//
// A self-contained Python definition of the function of the same name in
// metric_snippets, its import inside its body, with the same result and the
// same errors as the compiled function, from which the compiled function takes
// its name and parameters (pyglue/code_texts.hpp). The notebook cell writer
// places it into cells; the package itself never runs it. It ends with a line
// break.
#pragma once

namespace metric_texts {

inline constexpr const char* kGiniIndex = R"py(def gini_index(actual, predicted_probability):
    import warnings

    from sklearn import metrics
    from sklearn.exceptions import UndefinedMetricWarning

    with warnings.catch_warnings():
        # a ground truth of one class has no curve: refused below
        warnings.simplefilter("ignore", UndefinedMetricWarning)
        fpr, tpr, thresholds = metrics.roc_curve(actual, predicted_probability)
    if fpr[-1] != fpr[-1]:
        raise ValueError("The gini index is undefined when actual holds one class only: it has no negative samples")
    if tpr[-1] != tpr[-1]:
        raise ValueError("The gini index is undefined when actual holds one class only: it has no positive samples")
    area_under_curve = metrics.auc(fpr, tpr)
    gini_index = 2 * area_under_curve - 1
    return gini_index
)py";

}  // namespace metric_texts
