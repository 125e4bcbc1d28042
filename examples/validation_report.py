"""Main job: validation reports for three models trained on data sets that ship
with scikit-learn.

- a logistic regression and a decision tree on the breast cancer data (two classes),
- a linear regression on the diabetes data.

Each model gets its Markdown report under ./Reports (with its chart images); the
logistic regression also gets the console report, printed below. Outside a
notebook the reports' notebook display prints a short placeholder line. Lines
starting with "--" say what the job is doing.
"""
import os
import time
import warnings

import matplotlib.pyplot as plt
from sklearn.datasets import load_breast_cancer, load_diabetes
from sklearn.linear_model import LinearRegression, LogisticRegression
from sklearn.model_selection import train_test_split
from sklearn.tree import DecisionTreeClassifier

from quorvia.validations.routines import ValidationRoutine

# Console reports call plt.show(); with a non-interactive backend there is
# nothing to show.
warnings.filterwarnings("ignore", message=".*non-GUI backend.*")
warnings.filterwarnings("ignore", message=".*non-interactive.*cannot be shown.*")


def step(text):
    """Say what the job does next, at once, also when the output goes to a pipe."""
    print("-- " + text, flush=True)


def classification_routine(model, X_test, y_test, weight=None, **switches):
    probabilities = model.predict_proba(X_test)
    return ValidationRoutine(
        predicted=model.predict(X_test),
        actual=y_test,
        weight=weight,
        data=X_test,
        predicted_probability=probabilities[:, 1],
        two_class_probability=probabilities,
        **switches,
    )


def main():
    before = set(os.listdir("Reports")) if os.path.isdir("Reports") else set()

    started = time.perf_counter()
    step("Loading the breast cancer data (two classes) and training a logistic regression")
    cancer = load_breast_cancer(as_frame=True)
    X_train, X_test, y_train, y_test = train_test_split(
        cancer.data, cancer.target, test_size=0.3, random_state=0, stratify=cancer.target
    )

    # The pseudo R-square measures read the logistic model as data @ weight, the
    # first column of data being the intercept's column of ones; so this model is
    # fitted on the features behind such a column, and its coefficients are the weight.
    with_intercept = [frame.assign(intercept=1.0)[["intercept", *frame.columns]]
                      for frame in (X_train, X_test)]
    logistic = LogisticRegression(max_iter=10000, fit_intercept=False)
    logistic.fit(with_intercept[0], y_train)
    step("Writing the logistic regression's reports: the console report below, the Markdown "
         "report under ./Reports")
    print("Logistic regression on the breast cancer data: console report\n")
    classification_routine(
        logistic, with_intercept[1], y_test, weight=logistic.coef_.T, print_report=True
    ).logistic_review()
    plt.close("all")

    step("Training a decision tree on the same data and writing its Markdown report")
    tree = DecisionTreeClassifier(max_depth=4, random_state=0).fit(X_train, y_train)
    classification_routine(tree, X_test, y_test).tree_review()

    step("Loading the diabetes data, training a linear regression and writing its Markdown report")
    diabetes = load_diabetes(as_frame=True)
    X_train, X_test, y_train, y_test = train_test_split(
        diabetes.data, diabetes.target, test_size=0.3, random_state=0
    )
    linear = LinearRegression().fit(X_train, y_train)
    ValidationRoutine(predicted=linear.predict(X_test), actual=y_test, data=X_test).linear_review()

    step("Done in {:.1f} s".format(time.perf_counter() - started))
    written = sorted(set(os.listdir("Reports")) - before)
    print("\nReports written to {}:".format(os.path.abspath("Reports")))
    for name in written:
        print("  " + name)


if __name__ == "__main__":
    main()
