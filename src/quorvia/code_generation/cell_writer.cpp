// Brings the package's snippets into the analyst's notebook as editable code:
// a generator takes its snippet function's code text from the code-text
// registry (pyglue/code_texts.hpp), appends a one-line usage example that
// names the notebook's customary variables, and hands the cell text to
// make_cell_code, which prints it or offers it to the running IPython shell as
// the next cell's input. show_function_list prints the generators' names.
//
// The snippet functions, make_cell_code, get_ipython and getmembers are bound
// in the module's namespace when it loads and looked up there at each call,
// so patching them takes effect. Nothing is cached: every call composes its
// cell anew.
#include "pyglue/code_texts.hpp"
#include "pyglue/function.hpp"
#include "pyglue/module.hpp"
#include "pyglue/operators.hpp"
#include "pyglue/pyglue.hpp"

#include <cstddef>
#include <initializer_list>
#include <string>

namespace py = pybind11;
using namespace pyglue;

namespace {

// A docstring of the package's layout: a leading line break, every line
// indented by four blanks, a closing line break and four blanks.
std::string docstring(std::initializer_list<const char*> lines) {
    std::string doc = "\n";
    for (const char* line : lines) doc += std::string("    ") + line + "\n";
    return doc + "    ";
}

// ---------------------------------------------------------------- placing

py::object make_cell_code(py::object code, py::object print_function) {
    if (truth(print_function)) {
        pyglue::print(code);
        return py::none();
    }
    py::object shell = global("get_ipython")();
    if (shell.is_none()) {
        raise(PyExc_AttributeError,
              "no interactive IPython shell is running, so the cell cannot be placed as the next input "
              "(get_ipython() returned None); call with print_function=True to print the cell instead");
    }
    shell.attr("set_next_input")(code);
    return py::none();
}

// The cell of one snippet: its code text, an empty line, the usage line. A
// snippet whose text calls another snippet by name (`calls`, or nullptr) has
// that one's code text ahead of its own, an empty line between, so that the
// cell runs on its own.
py::object place_cell(const char* snippet, const char* usage, py::handle print_function,
                      const char* calls = nullptr) {
    py::str cell = py::str(code_text(global(snippet))) + py::str("\n") + py::str(usage);
    if (calls) cell = py::str(code_text(global(calls))) + py::str("\n") + cell;
    global("make_cell_code")(cell, print_function);
    return py::none();
}

// ---------------------------------------------------------------- generators

struct Generator {
    const char* name;
    const char* snippet;
    const char* usage;
};

constexpr Generator kGenerators[] = {
    {"generate_find_columns_type", "find_columns_type",
     "categorical_columns, numerical_columns = find_columns_type(df)"},
    {"generate_numericals_summary", "numericals_summary",
     "numericals_summary_df = numericals_summary(df, numerical_columns)"},
    {"generate_categoricals_summary", "categoricals_summary",
     "categoricals_summary_df = categoricals_summary(df, categorical_columns)"},
    {"generate_skew_kurtosis_summary", "skew_kurtosis_summary",
     "skew_kurtosis_summary_df = skew_kurtosis_summary(df, numerical_columns)"},
    {"generate_pearson_correlation_filter", "pearson_correlation_filter",
     "columns_count_correlation, filtered_dataframe = pearson_correlation_filter(df, numerical_columns)"},
    {"generate_chi_square_filter", "chi_square_filter",
     "columns_count_correlation, filtered_dataframe = chi_square_filter(df, categorical_columns)"},
    {"generate_p_val_filter", "p_val_filter",
     "p_val_summary, filtered_dataframe = p_val_filter(df, target, numerical_columns)"},
    {"generate_vif_filter", "vif_filter", "vif_info, filtered_dataframe = vif_filter(df,numerical_columns)"},
    {"generate_standardize_encoder", "standardize_encoder",
     "encoded_dataframe = standardize_encoder(df, numerical_columns)"},
    {"generate_onehot_encoder", "onehot_encoder", "encoded_dataframe = onehot_encoder(df, categorical_columns)"},
    {"generate_robust_encoder", "robust_encoder", "encoded_dataframe = robust_encoder(df, numerical_columns)"},
    {"generate_gini_index", "gini_index", "gini_index_score = gini_index(y_test, y_pred)"},
};

struct ModelChoice {
    const char* model_type;
    const char* search;
    const char* usage;
};

// The classification searches score their candidates with gini_index, which
// their code texts call by name.
constexpr const char* kClassificationCalls = "gini_index";

constexpr ModelChoice kRegressionModels[] = {
    {"xgboost", "search_xgb_regression",
     "best_model_by_oot, summary_dataframe, best_model_by_script, search_object = search_xgb_regression(X_train, "
     "X_test, y_train, y_test, train_r2_threshold=0.7, oot_r2_threshold=0.7, n_iter=25, cv=5)"},
    {"random_forest", "search_random_forest_regression",
     "best_model_by_oot, summary_dataframe, best_model_by_script, search_object = "
     "search_random_forest_regression(X_train, X_test, y_train, y_test, train_r2_threshold=0.7, "
     "oot_r2_threshold=0.7, n_iter=25, cv=5)"},
    {"linear_regression", "search_linear_regression",
     "best_model_by_oot, summary_dataframe, best_model_by_script, search_object = search_linear_regression(X_train, "
     "X_test, y_train, y_test, train_r2_threshold=0.7, oot_r2_threshold=0.7, n_iter=25, cv=5)"},
};

constexpr ModelChoice kClassificationModels[] = {
    {"xgboost", "search_xgb_classification",
     "best_model_by_oot, summary_dataframe, best_model_by_script, search_object = search_xgb_classification(X_train, "
     "X_test, y_train, y_test, train_gini_threshold=0.7, oot_gini_threshold=0.7, n_iter=25, cv=5)"},
    {"random_forest", "search_random_forest_classification",
     "best_model_by_oot, summary_dataframe, best_model_by_script, search_object = "
     "search_random_forest_classification(X_train, X_test, y_train, y_test, train_gini_threshold=0.7, "
     "oot_gini_threshold=0.7, n_iter=25, cv=5)"},
    {"logistic_regression", "search_logistic_regression_classification",
     "best_model_by_oot, summary_dataframe, best_model_by_script, search_object = "
     "search_logistic_regression_classification(X_train, X_test, y_train, y_test, train_gini_threshold=0.7, "
     "oot_gini_threshold=0.7, n_iter=25, cv=5)"},
};

// The first model word equal to model_type (exactly, as == compares) picks the
// search; any other value is refused, naming the words.
template <std::size_t N>
py::object find_model(const ModelChoice (&choices)[N], py::handle model_type, py::handle print_function,
                      const char* calls = nullptr) {
    std::string words;
    for (const auto& choice : choices) {
        if (eq_true(model_type, py::str(choice.model_type)))
            return place_cell(choice.search, choice.usage, print_function, calls);
        words += (words.empty() ? "" : ", ") + text_of(py::repr(py::str(choice.model_type)));
    }
    raise(PyExc_ValueError, "model_type must be one of " + words + ", not " + text_of(py::repr(model_type)));
}

// ---------------------------------------------------------------- listing

py::object show_function_list() {
    py::module_ inspect = py::module_::import("inspect");
    py::object module = py::module_::import(kModule);
    py::list members = global("getmembers")(module);
    pyglue::print("The available functions are :");
    for (py::handle member : members) {
        py::object member_name = member[py::int_(0)], value = member[py::int_(1)];
        // The package's functions are compiled: inspect counts them among routines
        // (isroutine), not functions (isfunction); a def is both.
        if (!truth(inspect.attr("isroutine")(value))) continue;
        if (contains(member_name, py::str("generate"))) pyglue::print(member_name);
    }
    return py::none();
}

}  // namespace

QUORVIA_MODULE(m) {
    m.doc() = "Places the package's snippets, with a usage line, into the next notebook cell or prints them.";

    bind_from(m, "inspect", {"getmembers"});
    bind_from(m, "IPython", {"get_ipython"});
    bind_from(m, "quorvia.code_generation.classifier_search",
              {"search_xgb_classification", "search_random_forest_classification",
               "search_logistic_regression_classification"});
    bind_from(m, "quorvia.code_generation.metric_snippets", {"gini_index"});
    bind_from(m, "quorvia.code_generation.prep_snippets",
              {"find_columns_type", "numericals_summary", "categoricals_summary", "skew_kurtosis_summary",
               "pearson_correlation_filter", "chi_square_filter", "vif_filter", "p_val_filter"});
    bind_from(m, "quorvia.code_generation.prep_snippets", {"standardize_encoder", "onehot_encoder", "robust_encoder"});
    bind_from(m, "quorvia.code_generation.regressor_search",
              {"search_linear_regression", "search_xgb_regression", "search_random_forest_regression"});

    const std::string make_cell_code_doc = docstring(
        {"This function is to generate a new cell or print the code based on the text that is passed to the function",
         ":param code: str - String that contains the function definition",
         ":param print_function: boolean - True to print the function instead of generating the cell"});
    def_function(m, "make_cell_code", &make_cell_code, py::arg("code"), py::arg("print_function"),
                 py::doc(make_cell_code_doc.c_str()));

    for (const Generator& g : kGenerators) {
        const Generator* entry = &g;
        def_function(
            m, g.name,
            [entry](py::object print_function) { return place_cell(entry->snippet, entry->usage, print_function); },
            py::arg("print_function") = false);
    }

    const std::string classification_doc =
        docstring({"This function is used to get the best classification models.",
                   ":param model_type: str (xgboost, random_forest, logistic_regression)"});
    def_function(
        m, "generate_find_classification_model",
        [](py::object model_type, py::object print_function) {
            return find_model(kClassificationModels, model_type, print_function, kClassificationCalls);
        },
        py::arg("model_type"), py::arg("print_function") = false, py::doc(classification_doc.c_str()));
    const std::string regression_doc = docstring({"This function is used to get the best regression models.",
                                                  ":param model_type: str (xgboost, random_forest, linear_regression)"});
    def_function(
        m, "generate_find_regression_model",
        [](py::object model_type, py::object print_function) {
            return find_model(kRegressionModels, model_type, print_function);
        },
        py::arg("model_type"), py::arg("print_function") = false, py::doc(regression_doc.c_str()));

    const std::string list_doc = docstring(
        {"This functions prints the list of all code generation functions that are available in Quorvia"});
    def_function(m, "show_function_list", &show_function_list, py::doc(list_doc.c_str()));
}
