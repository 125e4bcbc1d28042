# Stub of the compiled module quorvia.validations.graphs.graphs, written by scripts/make_stubs.py
# from the module's runtime signatures; run the script instead of editing.

def calibration_curve_plot(actual, predicted_probability, x_label='The mean predicted probability in each bin.', y_label='The proportion of samples whose class is the positive class', fig_width=6, fig_height=7, n_bins=5):
    """This function generates a calibration_curve using sklearn API Reliability Diagram

    :param actual: DataSeries : Ground truth (0 or 1) of each sample
    :param predicted_probability: DataSeries : Probability of the positive class for each sample
    :param x_label: String : Label of the x axis
    :param y_label: String : Label of the y axis
    :param fig_width: Number : Width of the figure in inches
    :param fig_height: Number : Height of the figure in inches
    :param n_bins: Integer : Number of probability bins
    :return: List holding the line of the calibration curve"""
    ...

def roc(two_class_probability, actual):
    """It is a plot of the false positive rate (x-axis) versus the true positive rate (y-axis) for a number of different candidate threshold values between 0.0 and 1.0. Put another way, it plots the false alarm rate versus the hit rate.

    :param two_class_probability: DataFrame : Probability of class 0 and of class 1 for each sample
    :param actual: DataSeries : Ground truth (0 or 1) of each sample
    :return: matplotlib.pyplot with the ROC chart in its current figure"""
    ...

def auc(predicted_probability, actual):
    """It returns a plot with the area under the curve given by roc plotting.

    :param predicted_probability: DataSeries : Probability of the positive class for each sample
    :param actual: DataSeries : Ground truth (0 or 1) of each sample
    :return: matplotlib.pyplot with the chart in its current figure"""
    ...

def ks_chart(two_class_probability, actual):
    """K-S or Kolmogorov-Smirnov chart measures performance of classification models. More accurately, K-S is a measure of the degree of separation between the positive and negative distributions.

    :param two_class_probability: DataFrame : Probability of class 0 and of class 1 for each sample
    :param actual: DataSeries : Ground truth (0 or 1) of each sample
    :return: Axes of the KS chart"""
    ...

def elbow(data=None, train=True, kvalues=None, distortions=None):
    """Elbow plots the cluster number vs the overall inertia of the model

    :param data: Data used for training"""
    ...

def residual_plot(predicted, actual):
    """A residual plot is a graph that shows the residuals on the vertical axis and the independent variable on the horizontal axis. If the points in a residual plot are randomly dispersed around the horizontal axis, a linear regression model is appropriate for the data; otherwise, a nonlinear model is more appropriate.

    :param predicted: DataSeries : Values predicted by the model
    :param actual: DataSeries : Ground truth values
    :return: matplotlib.pyplot with the chart in its current figure"""
    ...

def categories(feature, target):
    """This function is used to find whether a column is categorical or continuous

    :param feature: DataSeries : Individual feature column in the dataset
    :param target: DataSeries : Ground truth value"""
    ...

def data_relation(df, y_test):
    """This function plots the significant data relation between the individual feature with the target.
    :param df: DataFrame : Data used for training
    :param y_test: Actual ground truth"""
    ...

def confusion_matrix(predicted, actual):
    """A confusion matrix is a summary of prediction results on a classification problem. The number of correct and incorrect predictions are summarized with count values and broken down by each class.
    It provides accurate insight into how correctly the model has classified the classes depending upon the data fed or how the classes are misclassified.

    :param predicted: DataSeries : Class labels predicted by the model
    :param actual: DataSeries : Ground truth class labels
    :return: matplotlib.pyplot with the chart in its current figure"""
    ...
