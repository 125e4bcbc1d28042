# Stub of the compiled module quorvia.validations.stats.measures, written by scripts/make_stubs.py
# from the module's runtime signatures; run the script instead of editing.

def accuracy(predicted, actual):
    """Share of rows whose prediction equals the ground truth."""
    ...

def precision(predicted, actual):
    """True positives over predicted positives (positive class 1)."""
    ...

def recall(predicted, actual):
    """True positives over actual positives (positive class 1)."""
    ...

def f1_score(predicted, actual):
    """Harmonic mean of precision and recall (positive class 1)."""
    ...

def log_loss(predicted, actual):
    """Mean cross-entropy of the ground truth under the predicted probabilities of the larger class, clipped to [1e-15, 1 - 1e-15]."""
    ...

def r_square(predicted, actual):
    """Coefficient of determination of the predictions."""
    ...

def r_square_adjusted(predicted, actual, no_of_features):
    """1 - (1 - R^2)(n - 1)/(n - k - 1) for k features."""
    ...

def check_sparsity(data):
    """Columns with more than 40 percent missing cells, or "Empty_list"."""
    ...

def check_correlation(data, actual, correlation_threshold=0.8, vif_factor=5):
    """Mapping of "Pearson" (later column of each pair correlated beyond the threshold), "VIF" (variance-inflation factor beyond vif_factor) and "Target Correlation" (|r| with the target below 0.1) to column lists or "Empty_list"."""
    ...

def r_square_cox_snell(weight, data, actual):
    """1 - exp(2(LL0 - LL1)/n): LL1 the log-likelihood of the logistic model data @ weight (no intercept added), LL0 that of the intercept-only model."""
    ...

def r_square_mcfadden(weight, data, actual):
    """1 - LL1/LL0: LL1 the log-likelihood of the logistic model data @ weight (no intercept added), LL0 that of the intercept-only model."""
    ...

def f_test(sample1, sample2):
    """(F, p): the ratio of the sample variances and its upper-tail probability with (n1 - 1, n2 - 1) degrees of freedom."""
    ...

def mse(predicted, actual):
    """Mean squared error."""
    ...

def mae(predicted, actual):
    """Mean absolute error."""
    ...

def rmse(predicted, actual):
    """Root mean squared error."""
    ...

def dunn_index(data, cluster_centroids, actual):
    """Four rows [diameter, distance, index of the predicted labels, index of the true labels] for the mean-cluster and farthest-point diameters with the nearest-point and (whole-number) farthest-point distances."""
    ...

def silhoutte_score(data, cluster_centroids):
    """Mean silhouette width over Euclidean distances."""
    ...

def chi_square(data, cat_columns):
    """Pearson's chi-square of every pair of the listed columns, as a table of "Categorical Column 1", "Categorical Column 2" and "Chi square value" ("Dependent :" or "Independent :" and the statistic; dependent below p = 0.05)."""
    ...

def hl_test(data, actual, predicted_probability):
    """(statistic, p): the Hosmer-Lemeshow test over decile groups of the probabilities, with groups - 2 degrees of freedom."""
    ...

def kurtosis_check(data):
    """(column, excess kurtosis) pairs of the numeric columns, largest first."""
    ...

def skew_check(data):
    """(column, skewness) pairs of the numeric columns, largest first."""
    ...

def mutual_information_classification(data, actual):
    """Table of "Features" and "Mutual Information Score" (nats, 3-nearest-neighbour estimate against class labels), largest first."""
    ...

def mutual_information_regression(data, actual):
    """Table of "Features" and "Mutual Information Score" (nats, 3-nearest-neighbour estimate against a numeric target), largest first."""
    ...

def ranking_metrics():
    """Cornac's ranking metrics (top 10 where a cut-off applies) as a list."""
    ...

def rating_metrics():
    """Cornac's rating metrics as a list."""
    ...
