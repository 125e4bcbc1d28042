# Stub of the compiled module quorvia.code_generation.prep_snippets, written by scripts/make_stubs.py
# from the module's runtime signatures; run the script instead of editing.

def find_columns_type(dataframe, unique_no_threshold=None):
    """
        This function is used to find whether a column is categorical or continuous depending upon the number of unique entries threshold passed or the type of data

        :param dataframe: DataFrame
        :param unique_no_threshold: int - Number of unique values to be considered for a column to be a categorical or numerical
        :return: tuple - Tuple of categorical column list and numerical column list
        """
    ...

def numericals_summary(dataframe, numerical_columns):
    """
        A function to generate a summary dataframe with the numerical columns available in the dataframe given

        :param dataframe: DataFrame
        :param numerical_columns: list - names of numerical_columns
        :return: DataFrame - Summary
        """
    ...

def categoricals_summary(dataframe, categorical_columns):
    """
        A function to generate a summary dataframe with the categorical columns available in the dataframe given

        :param dataframe: DataFrame
        :param categorical_columns: list - Names of categorical columns in dataframe
        :return: DataFrame- Summary
        """
    ...

def skew_kurtosis_summary(dataframe, numerical_columns):
    """
        A function to generate the skew and kurtosis of numerical columns in a dataframe

        :param dataframe: DataFrame
        :param numerical_columns: list - Names of numerical columns in dataframe
        :return: DataFrame- Summary
        """
    ...

def pearson_correlation_filter(dataframe, columns, pearson_threshold=0.8):
    """
        This function is to generate the pearson correlated columns count summary and a filtered dataframe that has columns with correlation less than the threshold passed

        :param dataframe: DataFrame
        :param columns: list - Names of columns that you need to filter over using pearson
        :param pearson_threshold: float - optional

        :return: tuple - (correlation_count, filtered_dataframe)
        """
    ...

def chi_square_filter(dataframe, columns, chi_square_threshold=0.8):
    """
        This function is to generate the chi square correlated columns count summary and a filtered dataframe that had correlation less than the threshold passed

        :param dataframe: DataFrame
        :param columns: list - Name of columns that you need to filter over using chi square
        :param chi_square_threshold: float - optional

        :return: tuple - (correlation_count, filtered_dataframe)
        """
    ...

def p_val_filter(dataframe, target, columns, p_threshold=0.5):
    """
        This function is used to get a filtered dataframe and a pval summary that is based on the p value threshold passed

        :param dataframe: DataFrame
        :param target: DataSeries - actual truth value
        :param columns: list - Name of the columns that you need to filter over using pval

        :return: tuple- (p_val_summary, filtered_dataframe)
        """
    ...

def vif_filter(dataframe, columns, vif_threshold=5):
    """
        This function generates the vif values of the filtered dataframe and returns the filtered dataframe based on the threshold.

        :param dataframe: DataFrame
        :param vif_threshold: int optional
        :return: tuple - (vif_value, filtered_dataframe)
        """
    ...

def standardize_encoder(dataframe, columns_to_encode):
    """
        This function generates a standardized encoding only on the columns passed and returns the entire dataframe

        :param dataframe: DataFrame
        :param columns_to_encode: List - scalar columns that should be standard encoded

        :return: filtered_dataframe - DataFrame
        """
    ...

def onehot_encoder(dataframe, columns_to_encode):
    """
        This function generates a one-hot encoding only on the columns passed and returns the entire dataframe

        :param dataframe: DataFrame
        :param columns_to_encode: List - scalar columns that should be standard encoded

        :return: filtered_dataframe
        """
    ...

def robust_encoder(dataframe, columns_to_encode):
    """
        This function generates a robust scaling encoding only on the columns passed and returns the entire dataframe

        :param dataframe: DataFrame
        :param columns_to_encode: List - scalar columns that should be standard encoded

        :return: filtered_dataframe
        """
    ...

def code_text(function):
    """Return the code text of a snippet function: a self-contained Python definition of it, imports inside its body, ending with a line break.

    `function` is a snippet function of any module, or the name of one of this module's functions; anything else raises ValueError."""
    ...
