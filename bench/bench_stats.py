"""Timings of quorvia's statistics functions against what an analyst would call otherwise.

Run:  PYTHONPATH=src python bench/bench_stats.py [--quick] [--floors] [--vs OTHER/src ...]

Every function runs on the same inputs as its reference (scikit-learn, statsmodels, pandas,
SciPy), in one process. Printed per function: both times (best of a few runs), the ratio
reference/quorvia, the target ratio, and for the pairwise clustering measures the peak
resident memory each side added. Lines marked SHORT fall below their target.

First come the floor ratios: our time over numpy's own pass over the same arrays
(`a.sum()` of a table, `np.dot` of two vectors, `np.corrcoef`), which no code that reads
the values can beat by much; `--vs SRC` runs them on another build as well (a fresh
process with PYTHONPATH=SRC) and prints its ratios beside ours, so that one run compares
builds; `--floors` stops after them.

The variance-inflation lines (bench_vif) time the filter against its own code text, and
the correlation check on wide tables against statsmodels' loop of one regression a column
and against itself at half the width. `--vs SRC` times them on the other build too.

This is a benchmark, not a test: CI does not run it.
"""
import argparse
import json
import math
import os
import subprocess
import sys
import warnings

import numpy as np
import pandas as pd
from scipy import stats as sps
from scipy.spatial.distance import cdist
from sklearn import metrics as skm
from sklearn.feature_selection import mutual_info_classif, mutual_info_regression
from statsmodels.discrete.discrete_model import Logit
from statsmodels.stats.outliers_influence import variance_inflation_factor
from statsmodels.tools.tools import add_constant

from quorvia.code_generation import prep_snippets
from quorvia.validations import stats as qs
from bench_support import best_time, in_fresh_process, peak_of, print_shortfalls

warnings.filterwarnings("ignore")


def clustering_data(rows, dims=10, clusters=8, seed=7):
    rng = np.random.default_rng(seed)
    centres = rng.normal(scale=4, size=(clusters, dims))
    truth = rng.integers(0, clusters, rows)
    points = centres[truth] + rng.normal(size=(rows, dims))
    guess = np.where(rng.random(rows) < 0.9, truth, rng.integers(0, clusters, rows))
    return points, guess, truth


def dunn_reference(points, labels):
    groups = [points[labels == c] for c in np.unique(labels)]
    mean_d, far_d = 0.0, 0.0
    for g in groups:
        d = cdist(g, g)
        mean_d = max(mean_d, d.sum() / 2 / len(g))
        far_d = max(far_d, d.max())
    near, far = math.inf, math.inf
    for a in range(len(groups)):
        for b in range(a + 1, len(groups)):
            d = cdist(groups[a], groups[b])
            near, far = min(near, d.min()), min(far, d.max())
    far = math.trunc(far)
    return [near / mean_d, far / mean_d, near / far_d, far / far_d]


PEAK_RUNS = {
    "silhoutte_score": lambda p, g, t: qs.silhoutte_score(p, g),
    "silhouette_score (scikit-learn)": lambda p, g, t: skm.silhouette_score(p, g),
    "dunn_index": lambda p, g, t: qs.dunn_index(p, g, t),
    "Dunn index (SciPy cdist per cluster pair)": lambda p, g, t: (dunn_reference(p, g), dunn_reference(p, t)),
}


def peak_child(name, rows):
    """In a fresh process: the resident memory the run's peak adds to what its data takes."""
    points, guess, truth = clustering_data(rows)
    if name.startswith(("silhoutte", "dunn_index")):
        qs.silhoutte_score(points[:50], guess[:50])  # load the module and start its threads first
    print(peak_of(lambda: PEAK_RUNS[name](points, guess, truth)))


def peak_added(name, rows):
    return in_fresh_process(__file__, "--peak", name, rows)


ROWS = []


def compare(name, ours, reference, target, repeat=3, ref_repeat=None, check=None):
    t_ours, r_ours = best_time(ours, repeat)
    t_ref, r_ref = best_time(reference, ref_repeat or repeat)
    if check is not None:
        check(r_ours, r_ref)
    ratio = t_ref / t_ours
    flag = "" if ratio >= target else f"  SHORT of {target:g}x"
    line = f"{name:36s} quorvia {t_ours * 1e3:10.2f} ms  reference {t_ref * 1e3:10.2f} ms  x{ratio:7.1f}{flag}"
    print(line, flush=True)
    ROWS.append((name, ratio, target))


def floor_cases(scale):
    """The floor comparisons: (name, our call, numpy's pass over the same arrays, its text,
    the most our time may be, as a multiple of the floor's; None where the target is set
    by the other builds instead). The data are drawn from a fixed seed, so that every
    build times the same values."""
    rng = np.random.default_rng(11)
    n, k = 1_000_000 // scale, 10
    y = rng.normal(size=n)
    yhat = y + rng.normal(scale=0.5, size=n)
    half = n // 2
    wide = pd.DataFrame(rng.lognormal(size=(n, k)), columns=[f"c{j}" for j in range(k)])
    values = wide.to_numpy()  # the frame's own block
    rows, cols = 100_000 // scale, 50
    table = rng.normal(size=(rows, cols))
    table[:, 5] = table[:, 1] + 0.1 * table[:, 5]
    feats = pd.DataFrame(table, columns=[f"f{j}" for j in range(cols)])
    target = pd.Series(table[:, :10].sum(axis=1) + rng.normal(size=rows))
    return [
        (f"skew_check ({n:,} x {k})", lambda: qs.skew_check(wide), lambda: values.sum(), "a.sum()", 2),
        (f"kurtosis_check ({n:,} x {k})", lambda: qs.kurtosis_check(wide), lambda: values.sum(), "a.sum()", 2),
        (f"r_square ({n:,})", lambda: qs.r_square(yhat, y), lambda: np.dot(y, yhat), "np.dot(y, p)", 5),
        (f"r_square_adjusted ({n:,})", lambda: qs.r_square_adjusted(yhat, y, 8), lambda: np.dot(y, yhat),
         "np.dot(y, p)", 5),
        (f"f_test (2 x {half:,})", lambda: qs.f_test(y[:half], yhat[half:]), lambda: np.dot(y[:half], yhat[half:]),
         "np.dot(a, b)", 5),
        (f"check_correlation ({rows:,} x {cols})", lambda: qs.check_correlation(feats, target, 0.8, 5),
         lambda: np.corrcoef(table, rowvar=False), "np.corrcoef", None),
    ]


def floor_times(scale):
    """{name: (our best time, the floor's best time)} in seconds, each the best of many runs."""
    times = {}
    for name, ours, floor, _, _ in floor_cases(scale):
        ours()  # warm: the module's threads and caches
        repeat = 5 if name.startswith("check_correlation") else 30
        times[name] = (best_time(ours, repeat)[0], best_time(floor, repeat)[0])
    return times


def bench_floors(scale, builds):
    """Our time over numpy's own pass over the same arrays (the floor: the least any code
    that reads the values once can take), per function, against its target. Each build
    named in `builds` (a src folder) runs the same cases in a fresh process, and its
    ratios are printed beside ours; check_correlation may be no slower, against its floor,
    than any of them. Returns the shortfalls, worded."""
    print("floor ratios: our time / numpy's own pass over the same arrays (lower is better)")
    ours = floor_times(scale)
    others = {}
    for build in builds:
        env = dict(os.environ, PYTHONPATH=os.path.abspath(build))
        args = [sys.executable, os.path.abspath(__file__), "--floors-json"] + (["--quick"] if scale > 1 else [])
        done = subprocess.run(args, capture_output=True, text=True, check=True, env=env)
        others[build] = json.loads(done.stdout.strip().splitlines()[-1])
    header = f"  {'function':34s} {'floor':>13s} {'quorvia ms':>11s} {'floor ms':>9s} {'ratio':>7s} {'target':>8s}"
    print(header + "".join(f"  {b[-28:]:>28s}" for b in builds))
    short = []
    for name, _, _, floor_text, target in floor_cases(scale):
        t_ours, t_floor = ours[name]
        ratio = t_ours / t_floor
        beside = [others[b][name][0] / others[b][name][1] for b in builds]
        if target is None and beside:
            target = min(beside)
        verdict = "" if target is None or ratio <= target else f"  SHORT of at most {target:.2f}x"
        shown = "-" if target is None else f"<={target:.2f}x"
        cells = "".join(f"  {r:6.2f}x ({others[b][name][0] * 1e3:9.2f} ms)" for b, r in zip(builds, beside))
        print(f"  {name:34s} {floor_text:>13s} {t_ours * 1e3:11.2f} {t_floor * 1e3:9.2f} {ratio:6.2f}x {shown:>8s}"
              f"{cells}{verdict}", flush=True)
        if verdict:
            short.append(f"{name}: {ratio:.2f}x its floor (target at most {target:.2f}x)")
    return short


# Lines whose target is a bound on growth, not a speed-up: (name, growth, most allowed).
GROWTH = []


def vif_filter_table(rows, cols, seed=11):
    """Normal columns with one near-collinear pair: the filter makes one removal."""
    rng = np.random.default_rng(seed)
    values = rng.normal(size=(rows, cols)) + rng.normal(scale=3, size=cols)
    values[:, cols // 2] = values[:, 3] + 0.1 * rng.normal(size=rows)
    return pd.DataFrame(values, columns=[f"v{j}" for j in range(cols)])


def screen_table(rows, cols, seed=12):
    """A wide feature table around a few shared factors, and its target."""
    rng = np.random.default_rng(seed)
    values = rng.normal(size=(rows, cols)) + rng.normal(size=(rows, 5)) @ rng.normal(scale=0.5, size=(5, cols))
    return pd.DataFrame(values, columns=[f"w{j}" for j in range(cols)]), values[:, :4].sum(axis=1)


def vif_sizes(quick):
    filter_size = (2_000, 100) if quick else (2_000, 200)
    widths = [125, 250, 500] if quick else [250, 500, 1_000]
    return filter_size, widths, [60, 2_000]


def vif_times(quick):
    """This build's times (seconds) on the variance-inflation tables, by line name."""
    (rows, cols), widths, row_counts = vif_sizes(quick)
    frame = vif_filter_table(rows, cols)
    times = {"filter": best_time(lambda: prep_snippets.vif_filter(frame, list(frame.columns)), 1)[0]}
    for n in row_counts:
        for k in widths:
            feats, target = screen_table(n, k)
            times[f"{k}x{n}"] = best_time(lambda: qs.check_correlation(feats, target, 0.8, 5), 1)[0]
    return times


def times_of_build(src, quick):
    """vif_times of the build whose src folder is `src`, in a fresh process."""
    env = dict(os.environ, PYTHONPATH=os.pathsep.join([os.path.abspath(src), os.path.dirname(os.path.abspath(__file__))]))
    command = [sys.executable, os.path.abspath(__file__), "--vif-times"] + (["--quick"] if quick else [])
    done = subprocess.run(command, env=env, capture_output=True, text=True, check=True)
    return json.loads(done.stdout.strip().splitlines()[-1])


def bench_vif(quick, builds):
    """The variance-inflation filter against its code text, and the correlation check's
    factors on wide tables: against statsmodels' loop, and 1,000 columns against 500."""
    (rows, cols), widths, row_counts = vif_sizes(quick)
    others = {src: times_of_build(src, quick) for src in builds}

    def beside(key):
        return "".join(f"  {src}: {others[src][key] * 1e3:10.2f} ms" for src in builds)

    print(f"variance-inflation filter: {rows:,} rows x {cols} columns, one near-collinear pair")
    frame = vif_filter_table(rows, cols)
    namespace = {}
    exec(prep_snippets.code_text("vif_filter"), namespace)  # the package's own code text

    def same_removals(ours, text):
        assert list(ours[0]["column"]) == list(text[0]["column"]), (ours[0], text[0])
        assert list(ours[1].columns) == list(text[1].columns)
        np.testing.assert_allclose(ours[0]["vif"], text[0]["vif"], rtol=1e-9)

    compare(f"vif_filter/code text ({cols} x {rows:,})", lambda: prep_snippets.vif_filter(frame, list(frame.columns)),
            lambda: namespace["vif_filter"](frame, list(frame.columns)), 10, repeat=3, ref_repeat=1,
            check=same_removals)
    if builds:
        print(f"  {'':34s}{beside('filter')}")

    print("correlation check's factors on wide tables (statsmodels: one regression a column)")

    def loop(values):
        exog = add_constant(values, has_constant="add")
        return [variance_inflation_factor(exog, j + 1) for j in range(values.shape[1])]

    for n in row_counts:
        ours = {}
        for k in widths:
            feats, target = screen_table(n, k)
            ours[k] = best_time(lambda: qs.check_correlation(feats, target, 0.8, 5), 3)[0]
            line = f"check_correlation ({k:,} x {n:,})"
            # statsmodels' loop where it takes seconds, not minutes
            if n * k <= 2_000 * widths[0] or n * k <= 60 * widths[-1]:
                t_ref = best_time(lambda: loop(feats.to_numpy()), 1)[0]
                line = f"{line:36s} quorvia {ours[k] * 1e3:10.2f} ms  statsmodels {t_ref * 1e3:10.2f} ms  x{t_ref / ours[k]:7.1f}"
            else:
                line = f"{line:36s} quorvia {ours[k] * 1e3:10.2f} ms"
            print(line + beside(f"{k}x{n}"), flush=True)
        growth = ours[widths[-1]] / ours[widths[-2]]
        name = f"check_correlation {widths[-1]:,} / {widths[-2]:,} columns ({n:,} rows)"
        flag = "" if growth <= 10 else "  SHORT: more than 10x"
        olds = "".join(f"  {src}: x{others[src][f'{widths[-1]}x{n}'] / others[src][f'{widths[-2]}x{n}']:.1f}"
                       for src in builds)
        print(f"{name:52s} x{growth:5.1f} (at most 10x){olds}{flag}")
        GROWTH.append((name, growth, 10))


def close(a, b, tol=1e-7):
    assert abs(a - b) <= tol * max(1.0, abs(b)), (a, b)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--quick", action="store_true", help="smaller inputs, for a smoke run")
    parser.add_argument("--floors", action="store_true", help="only the floor ratios")
    parser.add_argument("--vs", action="append", default=[], metavar="SRC",
                        help="also run the floor ratios and the variance-inflation tables on the build "
                             "in this src folder (repeatable)")
    parser.add_argument("--floors-json", action="store_true", help=argparse.SUPPRESS)
    parser.add_argument("--peak", nargs=2, metavar=("NAME", "ROWS"), help=argparse.SUPPRESS)
    parser.add_argument("--vif-times", action="store_true", help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.vif_times:
        print(json.dumps(vif_times(args.quick)))
        return
    if args.peak:
        peak_child(args.peak[0], int(args.peak[1]))
        return
    scale = 10 if args.quick else 1
    if args.floors_json:
        print(json.dumps(floor_times(scale)))
        return
    floor_short = bench_floors(scale, args.vs)
    if args.floors:
        print_shortfalls(floor_short, "Every function meets its target.")
        return
    rng = np.random.default_rng(7)

    # ------------------------------------------------------------ per-row measures
    n = 1_000_000 // scale
    print(f"per-row measures: {n:,} rows; cores seen: {os.cpu_count()}")
    actual = rng.integers(0, 2, n)
    predicted = np.where(rng.random(n) < 0.8, actual, 1 - actual)
    prob = np.clip(actual * 0.6 + rng.random(n) * 0.4, 0, 1)
    y = rng.normal(size=n)
    yhat = y + rng.normal(scale=0.5, size=n)

    compare("accuracy", lambda: qs.accuracy(predicted, actual),
            lambda: skm.accuracy_score(actual, predicted), 10, check=close)
    compare("precision", lambda: qs.precision(predicted, actual),
            lambda: skm.precision_score(actual, predicted), 10, check=close)
    compare("recall", lambda: qs.recall(predicted, actual),
            lambda: skm.recall_score(actual, predicted), 10, check=close)
    compare("f1_score", lambda: qs.f1_score(predicted, actual),
            lambda: skm.f1_score(actual, predicted), 10, check=close)
    compare("log_loss", lambda: qs.log_loss(prob, actual),
            lambda: skm.log_loss(actual, prob), 10, check=close)
    compare("r_square", lambda: qs.r_square(yhat, y), lambda: skm.r2_score(y, yhat), 10, check=close)
    compare("r_square_adjusted", lambda: qs.r_square_adjusted(yhat, y, 8),
            lambda: 1 - (1 - skm.r2_score(y, yhat)) * (n - 1) / (n - 8 - 1), 10, check=close)
    compare("mse", lambda: qs.mse(yhat, y), lambda: skm.mean_squared_error(y, yhat), 10, check=close)
    compare("mae", lambda: qs.mae(yhat, y), lambda: skm.mean_absolute_error(y, yhat), 10, check=close)
    compare("rmse", lambda: qs.rmse(yhat, y),
            lambda: skm.mean_squared_error(y, yhat, squared=False), 10, check=close)

    half = n // 2

    def f_reference():
        a, b = y[:half], yhat[half:]
        f = np.var(a, ddof=1) / np.var(b, ddof=1)
        return f, sps.f.sf(f, a.size - 1, b.size - 1)

    compare("f_test", lambda: qs.f_test(y[:half], yhat[half:]), f_reference, 10,
            check=lambda o, r: (close(o[0], r[0]), close(o[1], r[1])))

    frame1 = pd.DataFrame({"x": y})

    def hl_reference():
        groups = pd.qcut(prob, 10)
        table = pd.DataFrame({"o": actual, "e": prob, "g": groups}).groupby("g")
        o, e, m = table["o"].sum(), table["e"].sum(), table["e"].count()
        stat = (((o - e) ** 2) / (e * (1 - e / m))).sum()
        return stat, sps.chi2.sf(stat, 8)

    compare("hl_test", lambda: qs.hl_test(frame1, actual, prob), hl_reference, 10, ref_repeat=1,
            check=lambda o, r: close(o[0], r[0], 1e-6))

    k = 10
    wide = pd.DataFrame(rng.lognormal(size=(n, k)), columns=[f"c{j}" for j in range(k)])
    holes = wide.copy()
    for j in range(0, k, 2):
        holes.iloc[rng.random(n) < 0.1 * j, j] = np.nan

    def sparsity_reference():
        share = holes.isna().mean()
        cols = list(share[share > 0.4].index)
        return cols if cols else "Empty_list"

    compare("check_sparsity (10 cols)", lambda: qs.check_sparsity(holes), sparsity_reference, 10,
            check=lambda o, r: None if o == r else (_ for _ in ()).throw(AssertionError((o, r))))

    def moment_reference(fn):
        values = [(c, float(fn(wide[c].to_numpy()))) for c in wide.columns]
        return sorted(values, key=lambda p: -p[1])

    compare("skew_check (10 cols)", lambda: qs.skew_check(wide),
            lambda: moment_reference(lambda v: sps.skew(v, bias=True)), 10, ref_repeat=1,
            check=lambda o, r: [close(a[1], b[1], 1e-9) for a, b in zip(o, r)])
    compare("kurtosis_check (10 cols)", lambda: qs.kurtosis_check(wide),
            lambda: moment_reference(lambda v: sps.kurtosis(v, fisher=True, bias=True)), 10, ref_repeat=1,
            check=lambda o, r: [close(a[1], b[1], 1e-9) for a, b in zip(o, r)])

    design = np.column_stack([np.ones(n), rng.normal(size=(n, 4))])
    w = np.array([0.3, 1.0, -0.5, 0.2, 0.0])
    labels = (rng.random(n) < 1 / (1 + np.exp(-design @ w))).astype(int)

    def mcfadden_reference():
        # LL0: the intercept-only model at its maximum, the intercept being the log-odds of the share of ones
        ll1 = Logit(labels, design).loglike(w)
        share = labels.mean()
        ll0 = Logit(labels, np.ones(n)).loglike(np.array([np.log(share / (1 - share))]))
        return 1 - ll1 / ll0

    compare("r_square_mcfadden", lambda: qs.r_square_mcfadden(w, design, labels), mcfadden_reference, 10,
            check=lambda o, r: close(o, r, 1e-9))

    # ------------------------------------------------------------ correlation / VIF
    rows, cols = 100_000 // scale, 50
    print(f"correlation and VIF: {rows:,} x {cols}")
    base = rng.normal(size=(rows, cols))
    base[:, 5] = base[:, 1] + 0.1 * base[:, 5]
    base[:, 9] = base[:, 2] - base[:, 3] + 0.3 * base[:, 9]
    feats = pd.DataFrame(base, columns=[f"f{j}" for j in range(cols)])
    target = pd.Series(base[:, :10].sum(axis=1) + rng.normal(size=rows))

    def correlation_reference():
        corr = feats.corr()
        upper = corr.where(np.triu(np.ones(corr.shape, dtype=bool), k=1))
        pearson = [c for c in upper.columns if (upper[c].abs() > 0.8).any()]
        exog = add_constant(feats.to_numpy(), has_constant="add")
        vif = [c for j, c in enumerate(feats.columns) if variance_inflation_factor(exog, j + 1) > 5]
        tc = feats.corrwith(target)
        weak = list(tc[tc.abs() < 0.1].index)
        return {"Pearson": pearson or "Empty_list", "VIF": vif or "Empty_list",
                "Target Correlation": weak or "Empty_list"}

    def same(o, r):
        assert o == r, (o, r)

    compare("check_correlation (Pearson+VIF)", lambda: qs.check_correlation(feats, target, 0.8, 5),
            correlation_reference, 20, ref_repeat=1, check=same)

    # ------------------------------------------------------------ chi-square table
    crow = 1_000_000 // scale
    ncat = 6
    print(f"chi-square table: {crow:,} rows x {ncat} categorical columns")
    cats = {}
    for j in range(ncat):
        levels = np.array([f"v{j}_{v}" for v in range(3 + j)], dtype=object)
        cats[f"k{j}"] = levels[rng.integers(0, levels.size, crow)]
    cats["k1"] = np.where(rng.random(crow) < 0.7, cats["k0"], cats["k1"])
    cat_frame = pd.DataFrame(cats)
    names = list(cat_frame.columns)

    def chi_reference():
        out = []
        for a in range(len(names)):
            for b in range(a + 1, len(names)):
                table = pd.crosstab(cat_frame[names[a]], cat_frame[names[b]])
                stat, p, _, _ = sps.chi2_contingency(table, correction=False)
                out.append(("Dependent :" if p < 0.05 else "Independent :") + str(stat))
        return out

    compare("chi_square (15 pairs)", lambda: qs.chi_square(cat_frame, names), chi_reference, 20, repeat=1,
            ref_repeat=1,
            check=lambda o, r: [close(float(a.split(":")[1]), float(b.split(":")[1]), 1e-9)
                                for a, b in zip(o["Chi square value"], r)])

    # ------------------------------------------------------------ mutual information
    mrow, mcol = 100_000 // scale, 5
    print(f"mutual information: {mrow:,} rows x {mcol} features")
    mx = pd.DataFrame(rng.normal(size=(mrow, mcol)), columns=[f"m{j}" for j in range(mcol)])
    my = mx["m0"] + np.sin(mx["m1"]) + rng.normal(size=mrow)
    mc = (my > 0).astype(int)

    def seeded(fn):
        def run():
            np.random.seed(3)
            return fn()
        return run

    compare("mutual_information_regression", seeded(lambda: qs.mutual_information_regression(mx, my)),
            seeded(lambda: mutual_info_regression(mx, my)), 3, repeat=1, ref_repeat=1,
            check=lambda o, r: [close(a, b, 1e-9) for a, b in
                                zip(o.set_index("Features").loc[mx.columns, "Mutual Information Score"], r)])
    compare("mutual_information_classification", seeded(lambda: qs.mutual_information_classification(mx, mc)),
            seeded(lambda: mutual_info_classif(mx, mc)), 3, repeat=1, ref_repeat=1,
            check=lambda o, r: [close(a, b, 1e-9) for a, b in
                                zip(o.set_index("Features").loc[mx.columns, "Mutual Information Score"], r)])

    # ------------------------------------------------------------ pairwise clustering measures
    prow = 20_000 // scale
    print(f"clustering measures: {prow:,} rows x 10 dims, 8 clusters")
    points, guess, truth = clustering_data(prow)

    compare("silhoutte_score", lambda: qs.silhoutte_score(points, guess),
            lambda: skm.silhouette_score(points, guess), 3, repeat=1, ref_repeat=1,
            check=lambda o, r: close(o, r, 1e-9))

    def dunn_ref_both():
        a, b = dunn_reference(points, guess), dunn_reference(points, truth)
        return [[x, y] for x, y in zip(a, b)]

    compare("dunn_index (both labellings)", lambda: qs.dunn_index(points, guess, truth), dunn_ref_both, 3,
            repeat=1, ref_repeat=1,
            check=lambda o, r: [close(row[2], ref[0], 1e-9) or close(row[3], ref[1], 1e-9)
                                for row, ref in zip(o, r)])

    print("peak resident memory added by one call, each in a fresh process (the data itself excluded):")
    for name in PEAK_RUNS:
        sizes = [prow // 2, prow]
        peaks = [peak_added(name, rows) / 2**20 for rows in sizes]
        cells = "   ".join(f"{rows:,} rows: +{peak:8.1f} MiB" for rows, peak in zip(sizes, peaks))
        print(f"  {name:44s} {cells}")

    bench_vif(args.quick, args.vs)

    short = floor_short + [f"{name}: x{ratio:.1f} (target {target:g}x)" for name, ratio, target in ROWS if ratio < target]
    short += [f"{name}: x{growth:.1f} (at most {most:g}x)" for name, growth, most in GROWTH if growth > most]
    print_shortfalls(short, "Every function meets its target.")


if __name__ == "__main__":
    main()
