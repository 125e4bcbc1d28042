# Stub of the compiled module quorvia.validations.quorvia_enact, written by scripts/make_stubs.py
# from the module's runtime signatures; run the script instead of editing.

pearson_constant: str

vif_constant: str

target_correlation_constant: str

constant_title_rec_enact: str

constant_no_changes: str

constant_title_metric_change: str

constant_title_vis_change: str

constant_title_before_after: str

constant_sent_sparse: str

constant_sent_skew: str

constant_sent_kurtosis: str

class EnactHelper:
    def __init__(self, X_train, y_train, X_test, y_test, model, correlation_threshold=0.8, vif_factor=5, probability_threshold=0.5, detect_type='auto-2') -> None:
        """
                Initialize the object with values required for functions

                :param X_train: DataFrame - Training dataframe
                :param y_train: DataSeries - Ground truth for the modelf
                :param X_test: DataFrame - Testing dataframe
                :param y_test: DataSeries - Ground truth for the validation
                :param model: object - Trained model object
                """
        ...
    def remove_columns_sparsity(self):
        """
                This function removes the columns that have greater than 40 percent of sparse values and stores the new data in the object.
                :return: List - name of sparse columns
                """
        ...
    def remove_columns_correlation(self):
        """
                This function removes the columns that have high correlation within themselves as well as columns that have very less correlation with the target and stores the new data in the object.
                :return: List - list of lists with name of sparse columns with respect to different correlation methods
                """
        ...
    def remove_skew(self):
        """
                This function removes the column that has skewed values which affect the regression
                :return: List - list of column names
                """
        ...
    def remove_kurtosis(self):
        """
                This function removes the column that has kurtosis values higher than the recommended range which affect the regression
                :return: List - list of column names
                """
        ...

class Enact(EnactHelper):
    def logistic_enact(self):
        """
                This function implements the recommendation given by Quorvia for the logistic regression model and stores and generates a new enact report which is displayed to the user of the changes made and the imporevements in metrics and visualizations.
                """
        ...
    def linear_enact(self):
        """
                This function implements the recommendation given by Quorvia for the linear regression type models and stores and generates a new enact report which is displayed to the user of the changes made and improvement in metrics and visualizations.
                """
        ...
    def tree_classification_enact(self):
        """
                This function implements the recommendation given by Quorvia for the classification type models and stores and generates a new enact report which is displayed to the user of the changes made and improvement in metrics and visualizations.
                """
        ...
