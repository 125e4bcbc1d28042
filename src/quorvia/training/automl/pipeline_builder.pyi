# Stub of the compiled module quorvia.training.automl.pipeline_builder, written by scripts/make_stubs.py
# from the module's runtime signatures; run the script instead of editing.

import sklearn.base

class AutomlPipe(sklearn.base.BaseEstimator, sklearn.base.TransformerMixin):
    """
        Custom transformer used as the first step of the AutoML pipeline: fit trains the
        AutoML model on the training table and predicts the test table, and transform
        passes the trained step on to the next step of the pipeline.
        """
    def __init__(self, X_train, y_train, X_test, y_test, classification=False, regression=False, time=120) -> None:
        """
                Keep the tables, the task flags and the time budget of the search

                :param X_train: DataFrame - Training table
                :param y_train: DataSeries - Ground truth for the model
                :param X_test: DataFrame - Test table
                :param y_test: DataSeries - Ground truth for the validation
                :param classification: Boolean - True if the task is a classification
                :param regression: Boolean - True if the task is a regression
                :param time: Integer - Optional time in seconds for training the model
                """
        ...
    def fit(self, passer_variable, y=None):
        """
                Train the AutoML model of the flagged task on the training table and predict
                the test table; both arguments are ignored

                :return: the step itself, or None when no task flag is set
                """
        ...
    def transform(self, passer_variable, y=None):
        """
                Pass the trained step on to the next step; both arguments are ignored

                :return: the step itself
                """
        ...

class QuorviaReport(sklearn.base.BaseEstimator, sklearn.base.TransformerMixin):
    """
        Custom transformer used as the second step of the AutoML pipeline: fit writes the
        validation report of the AutoML model that the first step trained.
        """
    def fit(self, passer_variable, y=None):
        """
                Write the validation report of the trained AutoML step: the tree-based
                classification report for a classification, the linear regression report for
                a regression

                :param passer_variable: AutomlPipe - the trained first step
                :param y: ignored
                """
        ...

def generate_quorvia_pipeline(X_train, y_train, X_test, y_test, classification=False, regression=False, time=120):
    """
        Generate a validation report on the trained AutoML model and return the AutoML object

        Exactly one of classification and regression must be True.

        :param X_train: DataFrame - Training table
        :param y_train: DataSeries - Ground truth for the model
        :param X_test: DataFrame - Test table
        :param y_test: DataSeries - Ground truth for the validation
        :param classification: Boolean - True if the task is a classification
        :param regression: Boolean - True if the task is a regression
        :param time: Integer - Optional time in seconds for training the model
        :return: a second AutoML model of the same kind, trained on the training table
        """
    ...
