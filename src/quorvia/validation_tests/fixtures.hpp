// The fixtures that the routine, statistics and plotting suites share.
//
// The two-class logistic fixture: 25 rows of a constant column and two
// standard normal columns, a noisy linear score, its logistic probability and
// 0/1 labels, all drawn from numpy's global legacy generator seeded with 1; a
// logistic model's weights for those columns and its class-1 probabilities for
// those rows. The blob fixture: 50 samples of four clusters and a clustering
// model's labels for them.
//
// The libraries (np, binom, make_blobs) are looked up in the namespace of the
// suite module that builds a fixture, when it builds it.
#pragma once

#include "pyglue/module.hpp"
#include "pyglue/pyglue.hpp"
#include "pyglue/unpack.hpp"

namespace suite_fixture {

namespace py = pybind11;

struct Logistic {
    py::object X, z, p, y;
};

// Draws the rows, the score and (with `labels`) the probability and the
// labels. Stopping before the labels leaves the generator where the drawing
// of the score left it, for a case that draws again afterwards.
inline Logistic seeded_logistic(bool labels = true) {
    py::object np = pyglue::global("np");
    py::object random = np.attr("random");
    random.attr("seed")(1);
    const int n = 25;
    py::list ones;
    for (int i = 0; i < n; ++i) ones.append(py::int_(1));
    py::list columns;
    columns.append(np.attr("array")(ones).attr("reshape")(n, 1));
    columns.append(random.attr("normal")(0.0, 1.0, n).attr("reshape")(n, 1));
    columns.append(random.attr("normal")(0.0, 1.0, n).attr("reshape")(n, 1));
    Logistic f;
    f.X = np.attr("hstack")(columns);
    py::object score = np.attr("dot")(f.X, np.attr("array")(py::make_tuple(1.0, 2.0, 3.0)));
    f.z = score + random.attr("normal")(0.0, 1.0, n);
    if (!labels) return f;
    f.p = py::float_(1.0) / (py::float_(1.0) + np.attr("exp")(-f.z));
    f.y = pyglue::global("binom").attr("rvs")(1, f.p);
    return f;
}

// The weights of the fitted model, one row per column of X.
inline py::object logistic_weight() {
    py::list rows;
    for (double w : {0.75293624, 1.10997014, 1.04548006}) {
        py::list row;
        row.append(py::float_(w));
        rows.append(row);
    }
    return pyglue::global("np").attr("array")(rows);
}

// Class-1 probabilities of the fitted model for the 25 rows.
constexpr double kClassOne[25] = {
    0.86307724, 0.48635979, 0.30753966, 0.32781183, 0.90619097, 0.07413638, 0.90677068,
    0.30780398, 0.55562245, 0.44383013, 0.9139299,  0.06286227, 0.65478504, 0.88714829,
    0.94197905, 0.33883941, 0.40939855, 0.26843064, 0.92885415, 0.8104539,  0.24329764,
    0.90230866, 0.98109884, 0.80788316, 0.91668482};

inline py::object class_one_probabilities() {
    py::list values;
    for (double v : kClassOne) values.append(py::float_(v));
    return pyglue::global("np").attr("array")(values);
}

// make_blobs' 50 samples of three features around four centres, their
// cluster labels, and the labels a clustering model gave them.
struct Blobs {
    py::object features, target, prediction;
};

inline Blobs blobs() {
    auto made = pyglue::unpack(
        pyglue::global("make_blobs")(py::arg("n_samples") = 50, py::arg("n_features") = 3,
                                             py::arg("centers") = 4, py::arg("cluster_std") = 0.65,
                                             py::arg("shuffle") = true, py::arg("random_state") = 1),
        2);
    py::list labels;
    for (int label : {2, 3, 1, 2, 3, 1, 2, 0, 0, 3, 3, 0, 3, 1, 2, 0, 1, 1, 1, 1, 1, 1, 2, 3, 0,
                      0, 3, 0, 1, 0, 0, 2, 1, 3, 2, 2, 1, 0, 3, 1, 0, 3, 2, 2, 2, 0, 2, 3, 0, 3}) {
        labels.append(py::int_(label));
    }
    return {made[0], made[1], pyglue::global("np").attr("array")(labels)};
}

}  // namespace suite_fixture
