// Code texts of the preprocessing functions.
//
// Each text is a self-contained Python definition of the function of the same
// name in prep_snippets, every import inside its body, with the same results
// and errors as the compiled function. The compiled function takes its name,
// parameters, defaults and documentation from its text (pyglue/code_texts.hpp).
// The notebook cell writer places these texts into cells; the package itself
// never runs them (tests execute them and compare their results with the
// compiled functions'). Every text ends with a line break.
#pragma once

namespace prep_texts {

// Without a threshold the split follows dtype alone: columns whose dtype equals "object" are
// categorical and every other dtype (numbers, booleans, dates) is numerical. With a threshold,
// each column's distinct values are counted by unique(), where NaN counts as one value, and a
// count at or below the threshold makes it categorical. For example, threshold 3 sends a column
// holding 1, 2, 2, NaN (three distinct values) to categorical and one holding 1 to 5 to numerical.
// Both lists keep the frame's column order, and a None frame raises AttributeError before any
// work.
inline constexpr const char* kFindColumnsType = R"py(def find_columns_type(dataframe, unique_no_threshold=None):
    """
    This function is used to find whether a column is categorical or continuous depending upon the number of unique entries threshold passed or the type of data

    :param dataframe: DataFrame
    :param unique_no_threshold: int - Number of unique values to be considered for a column to be a categorical or numerical
    :return: tuple - Tuple of categorical column list and numerical column list
    """
    if dataframe is None:
        raise AttributeError("the frame is missing: dataframe is None; pass the DataFrame whose columns are to be typed")
    numerical_columns = []
    categorical_columns = []
    if unique_no_threshold is None:
        categorical_columns = list(dataframe.dtypes[dataframe.dtypes == "object"].index)
        numerical_columns = list(dataframe.dtypes[dataframe.dtypes != "object"].index)
    else:
        for feature in dataframe.columns:
            if dataframe[feature].unique().shape[0] <= unique_no_threshold:
                categorical_columns.append(feature)
            else:
                numerical_columns.append(feature)
    return categorical_columns, numerical_columns
)py";

// The checks run in this order, and the other summaries and filters reuse the same sequence. A
// string or non-iterable list raises TypeError, a repeated name in the frame or the list raises
// ValueError, and absent names raise KeyError listing them. The transposed describe() gives one
// row per described column, with its statistics copied across as columns. missing_% and nuniques
// cover only those described rows. For example, 2 NaN in 8 rows gives 25.0, and nunique leaves NaN
// out of the distinct count. Every number is rounded to 3 decimals.
inline constexpr const char* kNumericalsSummary = R"py(def numericals_summary(dataframe, numerical_columns):
    """
    A function to generate a summary dataframe with the numerical columns available in the dataframe given

    :param dataframe: DataFrame
    :param numerical_columns: list - names of numerical_columns
    :return: DataFrame - Summary
    """
    import pandas as pd

    if isinstance(numerical_columns, str) or not hasattr(numerical_columns, "__iter__"):
        raise TypeError("numerical_columns must be a list of column names")
    numerical_columns = list(numerical_columns)
    if not dataframe.columns.is_unique or len(set(numerical_columns)) != len(numerical_columns):
        raise ValueError("Column names must be unique in the dataframe and in numerical_columns")
    unknown = [col for col in numerical_columns if col not in dataframe.columns]
    if unknown:
        raise KeyError("Columns not in the dataframe: {}".format(unknown))

    temp = dataframe[numerical_columns].copy()
    # describe() reports on the numeric columns only (on every column when none is numeric)
    statistics = temp.describe().T
    described = list(statistics.index)
    summary = pd.DataFrame({"column": described})
    for statistic in statistics.columns:
        summary[statistic] = statistics[statistic].values
    summary["missing_%"] = (100 * (temp[described].isna().sum() / temp.shape[0])).values
    summary["nuniques"] = temp[described].nunique().values.astype("int64")
    return summary.round(3)
)py";

// After the shared name checks, the function builds one row per requested column, in the order
// given. Each row holds three values: the distinct count with NaN left out, the count of
// non-missing cells, and the missing share in percent. For example, a column holding a, b, a, None
// gives nuniques 2, count 3 and missing_% 25.0. Unlike the numerical summary, no column is skipped
// for its dtype, because nunique, count and isna work on any values. The counts are forced to
// int64 and the share to float64 before rounding.
inline constexpr const char* kCategoricalsSummary = R"py(def categoricals_summary(dataframe, categorical_columns):
    """
    A function to generate a summary dataframe with the categorical columns available in the dataframe given

    :param dataframe: DataFrame
    :param categorical_columns: list - Names of categorical columns in dataframe
    :return: DataFrame- Summary
    """
    import pandas as pd

    if isinstance(categorical_columns, str) or not hasattr(categorical_columns, "__iter__"):
        raise TypeError("categorical_columns must be a list of column names")
    categorical_columns = list(categorical_columns)
    if not dataframe.columns.is_unique or len(set(categorical_columns)) != len(categorical_columns):
        raise ValueError("Column names must be unique in the dataframe and in categorical_columns")
    unknown = [col for col in categorical_columns if col not in dataframe.columns]
    if unknown:
        raise KeyError("Columns not in the dataframe: {}".format(unknown))

    temp = dataframe[categorical_columns].copy()
    summary = pd.DataFrame(
        {
            "column": categorical_columns,
            "nuniques": temp.nunique().values.astype("int64"),
            "count": temp.count().values.astype("int64"),
            "missing_%": (100 * (temp.isna().sum() / temp.shape[0])).values.astype("float64"),
        }
    )
    return summary.round(3)
)py";

// Skew and kurtosis come from pandas, skipping NaN. Pandas reports kurtosis as excess kurtosis, so
// a normal sample scores near 0. Both series are built over the same numeric columns, so their
// values line up row by row with skew's index. Rows are sorted with the most right-skewed column
// first, and kurtosis breaks ties. A NaN skew, such as one from a column with fewer than three
// values, sorts to the end. The sort does not reset the index, so the returned frame keeps the row
// labels from before sorting.
inline constexpr const char* kSkewKurtosisSummary = R"py(def skew_kurtosis_summary(dataframe, numerical_columns):
    """
    A function to generate the skew and kurtosis of numerical columns in a dataframe

    :param dataframe: DataFrame
    :param numerical_columns: list - Names of numerical columns in dataframe
    :return: DataFrame- Summary
    """
    import pandas as pd

    if isinstance(numerical_columns, str) or not hasattr(numerical_columns, "__iter__"):
        raise TypeError("numerical_columns must be a list of column names")
    numerical_columns = list(numerical_columns)
    if not dataframe.columns.is_unique or len(set(numerical_columns)) != len(numerical_columns):
        raise ValueError("Column names must be unique in the dataframe and in numerical_columns")
    unknown = [col for col in numerical_columns if col not in dataframe.columns]
    if unknown:
        raise KeyError("Columns not in the dataframe: {}".format(unknown))

    temp = dataframe[numerical_columns].copy()
    # columns without numbers (text, dates) have no skewness and no row
    skew = temp.skew(axis=0, skipna=True, numeric_only=True)
    kurtosis = temp.kurtosis(axis=0, skipna=True, numeric_only=True)
    summary = pd.DataFrame(
        {
            "column": list(skew.index),
            "Skew": skew.values.astype("float64"),
            "Kurtosis": kurtosis.values.astype("float64"),
        }
    )
    summary = summary.sort_values(by=["Skew", "Kurtosis"], ascending=[False, False])
    return summary.round(3)
)py";

// Each selected column's count is the number of selected columns whose Pearson correlation with it
// is strictly above the threshold. For example, at threshold 0.8 with r(A,B)=0.9 and C unrelated,
// the counts are A 1, B 1 and C 0, so both A and B are dropped while C stays. A constant column
// correlates as NaN everywhere, including its own diagonal, so it scores -1 and is kept.
// Non-numeric selections have no matrix row, so they get no count and are never dropped.
// Unselected columns are reattached after the kept ones, in frame order, and round(3) then rounds
// the numeric columns.
inline constexpr const char* kPearsonCorrelationFilter = R"py(def pearson_correlation_filter(dataframe, columns, pearson_threshold=0.8):
    """
    This function is to generate the pearson correlated columns count summary and a filtered dataframe that has columns with correlation less than the threshold passed

    :param dataframe: DataFrame
    :param columns: list - Names of columns that you need to filter over using pearson
    :param pearson_threshold: float - optional

    :return: tuple - (correlation_count, filtered_dataframe)
    """
    if isinstance(columns, str) or not hasattr(columns, "__iter__"):
        raise TypeError("columns must be a list of column names")
    columns = list(columns)
    if not dataframe.columns.is_unique or len(set(columns)) != len(columns):
        raise ValueError("Column names must be unique in the dataframe and in columns")
    unknown = [col for col in columns if col not in dataframe.columns]
    if unknown:
        raise KeyError("Columns not in the dataframe: {}".format(unknown))

    selected = set(columns)
    other_columns = [col for col in dataframe.columns if col not in selected]
    temp = dataframe[columns].copy()
    correlation_matrix = temp.corr(numeric_only=True)
    # a column's correlation with itself is counted by the comparison and taken off again
    correlation_count = ((correlation_matrix > pearson_threshold).sum() - 1).astype("int64")
    correlation_count = correlation_count.rename("count_corr_cols").rename_axis("column").reset_index()
    drop_columns = correlation_count.loc[correlation_count["count_corr_cols"] > 0, "column"].tolist()
    filtered_dataframe = temp.drop(columns=drop_columns)
    filtered_dataframe[other_columns] = dataframe[other_columns]
    return correlation_count, filtered_dataframe.round(3)
)py";

// For every ordered pair, including a column with itself, crosstab builds a contingency table.
// chi2_contingency(...)[1] is that table's p-value. Crosstab leaves out rows missing either value,
// so a pair that shares no complete row gives an empty table, and that raises ValueError naming
// the pair. sum() adds down each matrix column, counting the p-values above the threshold for that
// column's tables, and then subtracts one. Columns whose count is above zero are dropped.
// Unselected columns are reattached in frame order, and unlike the Pearson filter the result is
// not rounded.
inline constexpr const char* kChiSquareFilter = R"py(def chi_square_filter(dataframe, columns, chi_square_threshold=0.8):
    """
    This function is to generate the chi square correlated columns count summary and a filtered dataframe that had correlation less than the threshold passed

    :param dataframe: DataFrame
    :param columns: list - Name of columns that you need to filter over using chi square
    :param chi_square_threshold: float - optional

    :return: tuple - (correlation_count, filtered_dataframe)
    """
    from scipy.stats import chi2_contingency
    import pandas as pd

    if isinstance(columns, str) or not hasattr(columns, "__iter__"):
        raise TypeError("columns must be a list of column names")
    columns = list(columns)
    if not dataframe.columns.is_unique or len(set(columns)) != len(columns):
        raise ValueError("Column names must be unique in the dataframe and in columns")
    unknown = [col for col in columns if col not in dataframe.columns]
    if unknown:
        raise KeyError("Columns not in the dataframe: {}".format(unknown))

    selected = set(columns)
    other_columns = [col for col in dataframe.columns if col not in selected]
    temp = dataframe[columns].copy()
    categorical_columns = temp.columns.tolist()
    # p-value of the test on the table of col1 (rows) against col2, in row col2 and column col1
    df_matrix = pd.DataFrame(index=categorical_columns, columns=categorical_columns, dtype=float)
    for col1 in categorical_columns:
        for col2 in categorical_columns:
            table = pd.crosstab(temp[col1], temp[col2])
            if table.size == 0:
                raise ValueError("No row has values in both {!r} and {!r}".format(col1, col2))
            df_matrix.loc[col2, col1] = chi2_contingency(table)[1]
    correlation_count = ((df_matrix > chi_square_threshold).sum() - 1).astype("int64")
    correlation_count = correlation_count.rename("count_corr_cols").rename_axis("column").reset_index()
    drop_columns = correlation_count.loc[correlation_count["count_corr_cols"] > 0, "column"].tolist()
    filtered_dataframe = temp.drop(columns=drop_columns)
    filtered_dataframe[other_columns] = dataframe[other_columns]
    return correlation_count, filtered_dataframe
)py";

// The dtype kinds b, i, u and f (boolean, signed, unsigned, float) pass the numeric check;
// anything else raises TypeError. f_regression scores each selected column on its own against the
// target, giving one F value and one p-value per column in selection order. A p-value above
// p_threshold is labelled as failing to reject, and one equal to or below it as rejecting. Only
// rejecting columns are kept. For example, at 0.5, p-values 0.01 and 0.7 keep the first column and
// drop the second. Unselected columns follow the kept ones.
inline constexpr const char* kPValFilter = R"py(def p_val_filter(dataframe, target, columns, p_threshold=0.5):
    """
    This function is used to get a filtered dataframe and a pval summary that is based on the p value threshold passed

    :param dataframe: DataFrame
    :param target: DataSeries - actual truth value
    :param columns: list - Name of the columns that you need to filter over using pval

    :return: tuple- (p_val_summary, filtered_dataframe)
    """
    from sklearn.feature_selection import f_regression
    import pandas as pd

    if isinstance(columns, str) or not hasattr(columns, "__iter__"):
        raise TypeError("columns must be a list of column names")
    columns = list(columns)
    if not dataframe.columns.is_unique or len(set(columns)) != len(columns):
        raise ValueError("Column names must be unique in the dataframe and in columns")
    unknown = [col for col in columns if col not in dataframe.columns]
    if unknown:
        raise KeyError("Columns not in the dataframe: {}".format(unknown))
    non_numeric = [col for col in columns if dataframe[col].dtype.kind not in "biuf"]
    if non_numeric:
        raise TypeError("Columns that are not numeric: {}".format(non_numeric))

    selected = set(columns)
    other_columns = [col for col in dataframe.columns if col not in selected]
    X = dataframe[columns].copy()
    y = target.copy()
    F, p_value = f_regression(X, y)
    p_val_summary = pd.DataFrame({"Variables": X.columns.to_list(), "F-score": F, "P-values": p_value})
    p_val_summary["Hypothesis"] = (p_val_summary["P-values"] > p_threshold).map(
        {True: "Fail to Reject Null Hypothesis", False: "Rejects Null Hypothesis"}
    )
    kept = p_val_summary.loc[p_val_summary["Hypothesis"] == "Rejects Null Hypothesis", "Variables"].tolist()
    filtered_dataframe = X[kept].copy()
    filtered_dataframe[other_columns] = dataframe[other_columns]
    return p_val_summary, filtered_dataframe
)py";

// Before measuring, the frame must have rows, and the list must be non-empty, numeric and finite.
// The abs(...) < inf test is False for both NaN and infinity. measure() puts the intercept at
// position 0, so the j-th varying column sits at position+1, while constant columns stay NaN.
// calculate_vif filters NaN by self-equality (NaN != NaN) and stops when fewer than two columns
// are measured. Otherwise it returns the first column within 1e-9 of the largest factor, but only
// if that factor exceeds the threshold. Each loop drops that one column and measures again, since
// the remaining factors change. For example, at threshold 5, factors A 12, B 11.9 and C 1.2 drop A
// first.
inline constexpr const char* kVifFilter = R"py(def vif_filter(dataframe, columns, vif_threshold=5):
    """
    This function generates the vif values of the filtered dataframe and returns the filtered dataframe based on the threshold.

    :param dataframe: DataFrame
    :param vif_threshold: int optional
    :return: tuple - (vif_value, filtered_dataframe)
    """
    import pandas as pd
    from statsmodels.stats.outliers_influence import variance_inflation_factor
    from statsmodels.tools.tools import add_constant

    def measure(data):
        # each column's fit on the others and an intercept; a column of one
        # value throughout has no factor (NaN) and takes no part in the fits
        values = data.to_numpy(dtype=float)
        varying = [j for j in range(values.shape[1]) if (values[:, j] != values[0, j]).any()]
        exog = add_constant(values[:, varying], has_constant="add")
        factors = [float("nan")] * values.shape[1]
        for position, j in enumerate(varying):
            factors[j] = variance_inflation_factor(exog, position + 1)
        return factors

    def calculate_vif(data, threshold):
        vif = dict(zip(data.columns.tolist(), measure(data)))
        measured = [key for key in vif if vif[key] == vif[key]]
        if len(measured) < 2:
            return None
        # factors equal but for rounding tie: the first of them in working order leaves
        largest = max(vif[key] for key in measured)
        max_vif = next(key for key in measured if vif[key] >= largest * (1 - 1e-9))
        if vif[max_vif] <= threshold:
            return None
        return max_vif

    if isinstance(columns, str) or not hasattr(columns, "__iter__"):
        raise TypeError("columns must be a list of column names")
    columns = list(columns)
    if not dataframe.columns.is_unique or len(set(columns)) != len(columns):
        raise ValueError("Column names must be unique in the dataframe and in columns")
    unknown = [col for col in columns if col not in dataframe.columns]
    if unknown:
        raise KeyError("Columns not in the dataframe: {}".format(unknown))
    non_numeric = [col for col in columns if dataframe[col].dtype.kind not in "biuf"]
    if non_numeric:
        raise TypeError("Columns that are not numeric: {}".format(non_numeric))
    if not columns:
        raise ValueError("No columns to measure")
    if dataframe.shape[0] == 0:
        raise ValueError("The dataframe has no rows")
    not_finite = [col for col in columns if not (abs(dataframe[col].to_numpy(dtype=float)) < float("inf")).all()]
    if not_finite:
        raise ValueError("Columns with missing or infinite values: {}".format(not_finite))

    selected = set(columns)
    other_columns = [col for col in dataframe.columns if col not in selected]
    temp = dataframe[columns].copy()
    max_vif = calculate_vif(temp, vif_threshold)
    while max_vif is not None:
        temp.drop(columns=[max_vif], inplace=True)
        max_vif = calculate_vif(temp, vif_threshold)
    vif = pd.DataFrame({"column": temp.columns.tolist(), "vif": measure(temp)})
    vif.sort_values("vif", ascending=False, inplace=True)
    filtered_dataframe = temp
    filtered_dataframe[other_columns] = dataframe[other_columns]
    return vif, filtered_dataframe
)py";

// A non-list argument is wrapped in a one-item list, so a single column name also works. The
// scaler is fitted on the selected columns and maps each value to (x − mean) / std, using the
// population standard deviation. For example, 1, 2, 3 has mean 2 and std about 0.816, giving about
// −1.225, 0 and 1.225. The scaler passes NaN through, and nan_to_num then turns it into 0 and
// infinities into large finite numbers. The work happens on a copy, so other columns and the
// column order stay as they were.
inline constexpr const char* kStandardizeEncoder = R"py(def standardize_encoder(dataframe, columns_to_encode):
    """
    This function generates a standardized encoding only on the columns passed and returns the entire dataframe

    :param dataframe: DataFrame
    :param columns_to_encode: List - scalar columns that should be standard encoded

    :return: filtered_dataframe - DataFrame
    """
    from sklearn.preprocessing import StandardScaler
    import numpy as np

    if type(columns_to_encode) != list:
        columns_to_encode = [columns_to_encode]
    if not dataframe.columns.is_unique or len(set(columns_to_encode)) != len(columns_to_encode):
        raise ValueError("Column names must be unique in the dataframe and in columns_to_encode")
    unknown = [col for col in columns_to_encode if col not in dataframe.columns]
    if unknown:
        raise KeyError("Columns not in the dataframe: {}".format(unknown))
    non_numeric = [col for col in columns_to_encode if dataframe[col].dtype.kind not in "biuf"]
    if non_numeric:
        raise TypeError("Columns that are not numeric: {}".format(non_numeric))

    scaler_object = StandardScaler().fit(dataframe[columns_to_encode].values)
    filtered_dataframe = dataframe.copy()
    filtered_dataframe[columns_to_encode] = np.nan_to_num(
        scaler_object.transform(filtered_dataframe[columns_to_encode].values)
    )
    return filtered_dataframe
)py";

// Column names must be text because the indicator names are built from the source name and each
// category, for example color_blue and color_red for a column "color" holding red and blue. The
// name lookup uses get_feature_names where the installed library has it and falls back to
// get_feature_names_out. The encoder is fitted on the same rows it then transforms. The indicator
// columns are added at the end of the copy before the source columns are dropped, so the remaining
// columns keep their order and the indicators follow them.
inline constexpr const char* kOnehotEncoder = R"py(def onehot_encoder(dataframe, columns_to_encode):
    """
    This function generates a one-hot encoding only on the columns passed and returns the entire dataframe

    :param dataframe: DataFrame
    :param columns_to_encode: List - scalar columns that should be standard encoded

    :return: filtered_dataframe
    """
    from sklearn.preprocessing import OneHotEncoder

    if type(columns_to_encode) != list:
        columns_to_encode = [columns_to_encode]
    if not dataframe.columns.is_unique or len(set(columns_to_encode)) != len(columns_to_encode):
        raise ValueError("Column names must be unique in the dataframe and in columns_to_encode")
    unknown = [col for col in columns_to_encode if col not in dataframe.columns]
    if unknown:
        raise KeyError("Columns not in the dataframe: {}".format(unknown))
    not_text = [col for col in columns_to_encode if not isinstance(col, str)]
    if not_text:
        raise TypeError("Column names must be text to name the indicator columns: {}".format(not_text))

    scaler_object = OneHotEncoder(handle_unknown="ignore", sparse=False).fit(dataframe[columns_to_encode].values)
    filtered_dataframe = dataframe.copy()
    if hasattr(scaler_object, "get_feature_names"):
        new_columns = scaler_object.get_feature_names(columns_to_encode)
    else:
        new_columns = scaler_object.get_feature_names_out(columns_to_encode)
    filtered_dataframe[new_columns] = scaler_object.transform(filtered_dataframe[columns_to_encode].values)
    filtered_dataframe.drop(columns=columns_to_encode, inplace=True)
    return filtered_dataframe
)py";

// This works like standardize_encoder, with the same list wrapping, checks, copy and NaN-to-zero
// step, but it centres on the median and divides by the interquartile range, the 75th minus the
// 25th percentile. For example, 1, 2, 3, 4, 5 has median 3 and quartiles 2 and 4, so the range is
// 2 and the values become −1, −0.5, 0, 0.5 and 1. Because medians and quartiles ignore extreme
// values, a single outlier moves the other results less than it would under mean and standard
// deviation.
inline constexpr const char* kRobustEncoder = R"py(def robust_encoder(dataframe, columns_to_encode):
    """
    This function generates a robust scaling encoding only on the columns passed and returns the entire dataframe

    :param dataframe: DataFrame
    :param columns_to_encode: List - scalar columns that should be standard encoded

    :return: filtered_dataframe
    """
    from sklearn.preprocessing import RobustScaler
    import numpy as np

    if type(columns_to_encode) != list:
        columns_to_encode = [columns_to_encode]
    if not dataframe.columns.is_unique or len(set(columns_to_encode)) != len(columns_to_encode):
        raise ValueError("Column names must be unique in the dataframe and in columns_to_encode")
    unknown = [col for col in columns_to_encode if col not in dataframe.columns]
    if unknown:
        raise KeyError("Columns not in the dataframe: {}".format(unknown))
    non_numeric = [col for col in columns_to_encode if dataframe[col].dtype.kind not in "biuf"]
    if non_numeric:
        raise TypeError("Columns that are not numeric: {}".format(non_numeric))

    scaler_object = RobustScaler().fit(dataframe[columns_to_encode].values)
    filtered_dataframe = dataframe.copy()
    filtered_dataframe[columns_to_encode] = np.nan_to_num(
        scaler_object.transform(filtered_dataframe[columns_to_encode].values)
    )
    return filtered_dataframe
)py";

}  // namespace prep_texts
