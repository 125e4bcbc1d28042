# Stub of the compiled module quorvia.validations.stats.correlation_map, written by scripts/make_stubs.py
# from the module's runtime signatures; run the script instead of editing.

const_linear: str

const_non_linear: str

const_numeric: str

const_categorical: str

def helper_find_linearity(column, target):
    """
        This function is to find whether there is a linear or non linear relationships between two columns
        :param column: Data Series - The feature column
        :param target: Data Series - The target column
        """
    ...

def helper_pearson(column, target, correlation_threshold):
    """
        This function is to find whether a column has a pearson correlation value with the target above the correlation threshold passed
        :param column: Data Series - The feature column
        :param target: Data Series - The target column
        :param correlation_threshold: float (optional)
        """
    ...

def helper_spearman(column, target, correlation_threshold):
    """
        This function is to find whether a column has a spearman correlation value with the target above the correlation threshold passed
        :param column: Data Series - The feature column
        :param target: Data Series - The target column
        :param correlation_threshold: float (optional)
        """
    ...

def helper_anova(column, target, probability_threshold):
    """
        This function is to find whether a column has a anova threshold value with the target below the probability threshold passed
        :param column: Data Series - The feature column
        :param target: Data Series - The target column
        :param probability_threshold: float (optional)
        """
    ...

def helper_kendall(column, target, correlation_threshold):
    """
        This function is to find whether a column has a kendall threshold value with the target above the correlation threshold passed
        :param column: Data Series - The feature column
        :param target: Data Series - The target column
        :param correlation_threshold: float (optional)
        """
    ...

def helper_chi2(column, target, probability_threshold):
    """
        This function is to find whether a column has a chi2 threshold value with the target below the probability threshold passed
        :param column: Data Series - The feature column
        :param target: Data Series - The target column
        :param probability_threshold: float (optional)
        """
    ...

def correlation_with_target(dataframe, target, detect_type, target_type, probability_threshold=0.5, correlation_threshold=0.9):
    """
        This function is used to implement the correlation filtering that depends upon the datatype and linearity relation
        :param dataframe: Data Frame - Feature dataframe
        :param target: Data Series - Target data
        :param detect_type: str - Type of datatype detection (auto-x/datatype)
        :param target_type: str - Type of target (numeric/categorical)
        """
    ...
