"""Variance-inflation factors as statsmodels gives them, for the tests to
compare ours with: each column's least-squares fit on the others and an
intercept."""
import warnings

import numpy as np
from statsmodels.stats.outliers_influence import variance_inflation_factor
from statsmodels.tools.tools import add_constant


def statsmodels_factors(values):
    """variance_inflation_factor(add_constant(table), i + 1) for each column i of a
    two-dimensional array (rows with a missing value already left out), the
    table holding the columns that vary; NaN for a column of one value
    throughout, which has no factor."""
    values = np.asarray(values, dtype=float)
    varying = [j for j in range(values.shape[1]) if (values[:, j] != values[0, j]).any()]
    exog = add_constant(values[:, varying], has_constant="add")
    factors = np.full(values.shape[1], np.nan)
    with warnings.catch_warnings(), np.errstate(divide="ignore", invalid="ignore"):
        warnings.simplefilter("ignore", RuntimeWarning)
        for position, j in enumerate(varying):
            factors[j] = variance_inflation_factor(exog, position + 1)
    return factors
