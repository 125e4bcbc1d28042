"""Main job: validate a logistic regression on scikit-learn's breast cancer data."""
import numpy as np
import pandas as pd
from sklearn.datasets import load_breast_cancer
from sklearn.linear_model import LogisticRegression
from sklearn.model_selection import train_test_split

from quorvia.validations.routines import ValidationRoutine


def main():
    data = load_breast_cancer(as_frame=True)
    X_train, X_test, y_train, y_test = train_test_split(
        data.data, data.target, test_size=0.3, random_state=0
    )
    model = LogisticRegression(max_iter=5000).fit(X_train, y_train)
    routine = ValidationRoutine(
        predicted=model.predict(X_test),
        actual=y_test,
        data=X_test,
        predicted_probability=model.predict_proba(X_test)[:, 1],
        two_class_probability=pd.DataFrame(model.predict_proba(X_test)),
        markdown_report=False,
    )
    print("features:", routine.no_of_features)
    for name in ("get_accuracy", "get_precision", "get_recall", "get_f1_score", "get_log_loss"):
        print(name, "->", getattr(routine, name)())


if __name__ == "__main__":
    np.random.seed(0)
    main()
