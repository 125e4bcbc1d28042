"""Shared pieces of the enactment tests: small fitted models on a small frame,
and a stand-in routine class whose getters give scripted answers and record
what they were built with."""
import numpy as np
import pandas as pd
from sklearn.linear_model import LinearRegression, LogisticRegression

MODULE = "quorvia.validations.quorvia_enact"


def frames(rows=40, columns=("a", "b", "c", "d"), seed=0):
    """Training and test frames with the same columns, and a 0/1 target
    that depends on the first two columns."""
    rng = np.random.default_rng(seed)
    data = pd.DataFrame(rng.normal(size=(rows, len(columns))), columns=list(columns))
    target = (data.iloc[:, 0] + 0.5 * data.iloc[:, 1] + rng.normal(scale=0.5, size=rows) > 0)
    target = target.astype(int).to_numpy()
    half = rows // 2
    return data.iloc[:half], target[:half], data.iloc[half:], target[half:]


def logistic_setup(**kwargs):
    X_train, y_train, X_test, y_test = frames(**kwargs)
    model = LogisticRegression().fit(X_train, y_train)
    return X_train, y_train, X_test, y_test, model


def linear_setup(rows=40, columns=("a", "b", "c", "d"), seed=0):
    rng = np.random.default_rng(seed)
    data = pd.DataFrame(rng.normal(size=(rows, len(columns))), columns=list(columns))
    target = data.to_numpy() @ np.arange(1, len(columns) + 1) + rng.normal(size=rows)
    half = rows // 2
    model = LinearRegression().fit(data.iloc[:half], target[:half])
    return data.iloc[:half], target[:half], data.iloc[half:], target[half:], model


class Answers(list):
    """Successive answers of one getter: the first call gets the first."""


class ScriptedRoutines:
    """A stand-in for ValidationRoutine. Each getter named in `answers` returns
    its scripted answer (an Answers list gives one answer per call); every
    routine made is kept in `made` with its keywords and the attributes set on
    it, so a test can see which table each check was asked about."""

    def __init__(self, **answers):
        self.answers = answers
        self.made = []
        self.asked = []
        script = self

        class Routine:
            def __init__(self, **kwargs):
                self.kwargs = kwargs
                script.made.append(self)

            def __getattr__(self, name):
                if name not in script.answers:
                    raise AttributeError(name)

                def getter():
                    script.asked.append((name, list(self.kwargs.get("data").columns)))
                    answer = script.answers[name]
                    if isinstance(answer, Answers):
                        return answer.pop(0)
                    return answer

                return getter

        self.cls = Routine


def target_table(*cells):
    """A target-correlation table with one row per "Columns to Remove" cell."""
    columns = ["Method used", "Linearity relation with target", "Column Type", "Target Type",
               "Columns to Remove"]
    rows = [["Kendall Correlation", "Non Linear", "Numeric", "Categorical", cell]
            for cell in cells]
    return pd.DataFrame(rows, columns=columns)
