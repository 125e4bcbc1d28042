"""The feature-target relation grid drawn from summaries at every size: the two-variable
density from binned counts against what seaborn draws from scipy's estimate, the line band
and the intervals in closed form on small tables, one shared y axis worked out once, and
the grid's spacing worked out from its shape."""
import gc
import warnings
from unittest import mock

import matplotlib.pyplot as plt
import numpy as np
import pandas as pd
import pytest
import seaborn
import statsmodels.api as sm
from matplotlib.axes import Axes

import quorvia.validations.graphs as graphs

pytestmark = pytest.mark.reference

Z95 = 1.959963984540054


@pytest.fixture
def contours():
    """Every call of Axes.contour, ours and seaborn's: (axes, positional arguments, keywords)."""
    calls = []
    real = Axes.contour

    def spy(ax, *args, **kwargs):
        calls.append((ax, args, kwargs))
        return real(ax, *args, **kwargs)

    with mock.patch.object(Axes, "contour", autospec=True, side_effect=spy):
        yield calls


def cells_of(fig):
    return [ax for _, _, ax in sorted((ax.get_subplotspec().rowspan.start, ax.get_subplotspec().colspan.start, ax)
                                      for ax in fig.axes)]


def related(rng, n):
    x = rng.normal(size=n)
    return x, (x + 0.7 * rng.normal(size=n) > 0.4).astype(int)


def skewed(rng, n):
    return rng.lognormal(0.0, 1.0, n), (rng.random(n) < 0.35).astype(int)


def two_clusters(rng, n):
    label = np.arange(n) % 2
    return np.where(label == 1, 40 + 2 * rng.normal(size=n), -40 + 0.2 * rng.normal(size=n)), label


def four_values(rng, n):
    label = rng.integers(0, 4, n)
    return 1e6 + 1e3 * (rng.normal(size=n) + 0.5 * label), label


def true_and_false(rng, n):
    x, label = related(rng, n)
    return x * 5, label == 1


def missing_values(rng, n):
    x, label = related(rng, n)
    label = label.astype(float)
    x[::37], label[5::41], x[7] = np.nan, np.nan, np.inf
    return x, label


@pytest.mark.parametrize("sample", [related, skewed, two_clusters, four_values, true_and_false, missing_values])
def test_the_density_panel_draws_what_seaborn_draws_from_scipys_estimate(contours, sample):
    x, label = sample(np.random.default_rng(2), 1_000)
    flags = np.arange(x.size) % 2
    # the density in an inner column, where the shared y axis shows no tick labels
    graphs.data_relation(pd.DataFrame({"flag": flags, "x": x}), label)
    panel = cells_of(plt.gcf())[1]
    _, reference = plt.subplots(1, 4, sharey=True)
    seaborn.kdeplot(ax=reference[1], x=pd.Series(x, name="x"), y=label)
    (ours_ax, (xs, ys, density), ours), (_, (sxs, sys, scipys), theirs) = contours
    assert ours_ax is panel
    # seaborn's grid: 200 points a side, three bandwidths past the data
    assert xs.shape == ys.shape == (200,) and density.shape == (200, 200)
    np.testing.assert_allclose(xs, sxs, rtol=0, atol=1e-12 * np.ptp(sxs))
    np.testing.assert_allclose(ys, sys, rtol=0, atol=1e-12 * np.ptp(sys))
    # scipy's gaussian_kde with Scott's bandwidth, to a thousandth of its peak
    peak = scipys.max()
    assert np.abs(density - scipys).max() <= 1e-3 * peak
    # seaborn's ten iso-proportion levels, in the axes' next colour
    assert len(ours["levels"]) == 10
    np.testing.assert_allclose(ours["levels"], theirs["levels"], rtol=0, atol=2e-3 * peak)
    assert ours["colors"] == theirs["colors"] == ["#1f77b4"]
    assert len(panel.collections) == len(reference[1].collections)
    # and its axis labels shown where seaborn shows them
    assert panel.xaxis.label.get_visible() and not panel.yaxis.label.get_visible()
    assert reference[1].xaxis.label.get_visible() and not reference[1].yaxis.label.get_visible()


def one_valued(rng, n):
    return pd.DataFrame({"x": rng.normal(size=n)}), np.ones(n)


def dates(rng, n):
    return pd.DataFrame({"x": pd.date_range("2020-01-01", periods=n)}), rng.integers(0, 2, n)


def other_index(rng, n):  # seaborn pairs two series by their index
    return pd.DataFrame({"x": rng.normal(size=n)}), pd.Series(rng.integers(0, 2, n), index=np.arange(n) + 100)


def nullable(rng, n):
    return pd.DataFrame({"x": rng.normal(size=n)}), pd.Series(rng.integers(0, 2, n), dtype="Int64")


@pytest.mark.parametrize("make, outcome", [
    (one_valued, "KDE cannot be estimated"),  # seaborn's notice, nothing drawn
    (dates, 10),                              # ten contour lines, drawn by seaborn
    (other_index, 10),
    (nullable, TypeError),                    # seaborn's own error
])
def test_values_the_density_kernel_does_not_read_are_left_to_seaborn(make, outcome):
    frame, target = make(np.random.default_rng(5), 300)
    with mock.patch("seaborn.kdeplot", wraps=seaborn.kdeplot) as kdeplot, \
            warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        if outcome is TypeError:
            with pytest.raises(TypeError):
                graphs.data_relation(frame, target)
        else:
            graphs.data_relation(frame, target)
    assert kdeplot.call_count == 1
    assert kdeplot.call_args.kwargs["x"] is frame["x"] and kdeplot.call_args.kwargs["y"] is target
    panel = cells_of(plt.gcf())[0]
    if isinstance(outcome, str):
        assert any(outcome in str(w.message) for w in caught) and not panel.collections
    elif outcome == 10:
        assert len(panel.collections) == 10


def test_small_tables_show_every_row_with_the_closed_form_band_and_intervals():
    rng = np.random.default_rng(8)
    n = 300
    x = rng.normal(size=n)
    flag = rng.integers(0, 3, n)
    y = 2.0 * x + 1.0 + flag + (0.5 + np.abs(x)) * rng.normal(size=n)
    graphs.data_relation(pd.DataFrame({"x": x, "flag": flag}), y)
    line_cell, point_cell = cells_of(plt.gcf())[:2]
    # every row's point
    (points,) = [c for c in line_cell.collections if len(c.get_offsets()) == n]
    np.testing.assert_array_equal(points.get_offsets(), np.column_stack([x, y]))
    # the least-squares line and its 95% band from the heteroscedasticity-consistent variance
    (line,) = [ln for ln in line_cell.lines if len(ln.get_xdata()) == 100]
    grid = line.get_xdata()
    fit = sm.OLS(y, sm.add_constant(x)).fit(cov_type="HC0").get_prediction(sm.add_constant(grid))
    np.testing.assert_allclose(line.get_ydata(), fit.predicted_mean, rtol=1e-9)
    (band,) = [c for c in line_cell.collections if c is not points]
    vertices = band.get_paths()[0].vertices  # the lower edge forwards, then the upper backwards
    np.testing.assert_allclose(vertices[1:101, 1], fit.predicted_mean - Z95 * fit.se_mean, rtol=1e-9)
    np.testing.assert_allclose(vertices[102:202, 1][::-1], fit.predicted_mean + Z95 * fit.se_mean, rtol=1e-9)
    # the means' intervals from their standard errors
    groups = pd.Series(y).groupby(flag)
    intervals = sorted(tuple(ln.get_ydata()) for ln in point_cell.lines if len(ln.get_xdata()) == 2
                       and ln.get_xdata()[0] == ln.get_xdata()[1] and not np.isnan(ln.get_ydata()).any())
    expected = sorted((m - Z95 * s, m + Z95 * s) for m, s in zip(groups.mean(), groups.sem()))
    np.testing.assert_allclose(intervals, expected, rtol=1e-12)


def line_and_band(x, y):
    graphs.data_relation(pd.DataFrame({"x": x}), pd.Series(y, name="y"))
    cell = cells_of(plt.gcf())[0]
    (line,) = [ln for ln in cell.lines if len(ln.get_xdata()) == 100]
    (band,) = [c for c in cell.collections if len(c.get_offsets()) != len(x)]
    drawn = np.asarray(line.get_xdata()), np.asarray(line.get_ydata()), band.get_paths()[0].vertices.copy()
    plt.close("all")
    return drawn


@pytest.mark.parametrize("x_power, y_power", [(510, 0), (-570, 0), (0, 1000), (0, -560), (-600, 700)])
def test_the_line_band_of_values_far_from_one_is_that_of_the_values_near_one(x_power, y_power):
    # Scaled by powers of two whose squares, taken as they are, overflow (x near
    # 1e154, y near 1e301) or vanish (near 1e-171): the line and band are those
    # of the values near 1, scaled alike, to the last bit.
    rng = np.random.default_rng(4)
    x = rng.normal(size=200)
    y = 2.0 * x + 1.0 + (0.5 + np.abs(x)) * rng.normal(size=200)
    grid, fit, band = line_and_band(x, y)
    far_grid, far_fit, far_band = line_and_band(np.ldexp(x, x_power), np.ldexp(y, y_power))
    np.testing.assert_array_equal(far_grid, np.ldexp(grid, x_power))
    np.testing.assert_array_equal(far_fit, np.ldexp(fit, y_power))
    np.testing.assert_array_equal(far_band, np.column_stack([np.ldexp(band[:, 0], x_power), np.ldexp(band[:, 1], y_power)]))


def regression_table(rng, rows, columns):
    frame = pd.DataFrame({f"c{k}": rng.normal(size=rows) * (k + 1) for k in range(columns)})
    for k in range(0, columns, 3):
        frame[f"c{k}"] = rng.integers(0, 2, rows)
    return frame, frame.iloc[:, 1].to_numpy() * 3 + rng.normal(size=rows)


@pytest.mark.parametrize("rows, columns, target, costly", [
    # a two-valued target's densities: scipy's estimate summed at every grid point
    (1_000, 4, "label", ["seaborn._statistics.gaussian_kde"]),
    # a table of fewer than 10,000 rows: bootstrapped bands and intervals
    (9_900, 4, "value", ["seaborn.algorithms.bootstrap", "seaborn._statistics.bootstrap"]),
    # a wide table: matplotlib's layout search, measuring every panel
    (300, 12, "value", ["matplotlib.figure.Figure.tight_layout"]),
])
def test_the_grid_takes_none_of_the_library_paths_whose_cost_grows_past_its_data(rows, columns, target, costly):
    frame, value = regression_table(np.random.default_rng(1), rows, columns)
    y = (value > 0).astype(int) if target == "label" else value
    patches = [mock.patch(name, side_effect=AssertionError(f"{name} called")) for name in costly]
    for patch in patches:
        patch.start()
    try:
        graphs.data_relation(frame, y)
    finally:
        for patch in patches:
            patch.stop()
    assert sum(ax.has_data() for ax in plt.gcf().axes) == columns


def test_every_cell_shares_one_y_axis_that_spans_every_panel():
    rng = np.random.default_rng(3)
    frame, y = regression_table(rng, 400, 7)
    y[5] = 60.0  # one far value, in every panel's range
    graphs.data_relation(frame, y)
    cells = cells_of(plt.gcf())
    low, high = cells[0].get_ylim()
    assert low < y.min() and high > 60.0
    for k, cell in enumerate(cells):
        assert cell.get_shared_y_axes().joined(cells[0], cell)
        assert cell.get_ylim() == (low, high) and cell.get_autoscaley_on()
        shown = [t for t in cell.get_yticklabels() if t.get_visible() and t.get_text()]
        assert bool(shown) == (k % 4 == 0)  # tick labels on the first column only


def test_a_grid_left_half_drawn_by_an_error_still_scales_its_y_axis():
    rng = np.random.default_rng(4)
    frame, y = regression_table(rng, 200, 5)
    frame = frame[["c1", "c0"]]  # a line panel, then a point panel that fails
    with mock.patch("seaborn.pointplot", side_effect=RuntimeError("drawing failed")):
        with pytest.raises(RuntimeError, match="drawing failed"):
            graphs.data_relation(frame, y)
    cells = cells_of(plt.gcf())
    low, high = cells[0].get_ylim()
    assert low < y.min() and high > y.max()
    assert all(cell.get_autoscaley_on() and cell.get_ylim() == (low, high) for cell in cells)


@pytest.mark.parametrize("enabled", [True, False])
@pytest.mark.parametrize("fails", [False, True])
def test_the_garbage_collector_rests_while_the_panels_are_drawn_and_is_left_as_it_was(enabled, fails):
    frame, y = regression_table(np.random.default_rng(6), 100, 2)
    during = []

    def panel(**kwargs):
        during.append(gc.isenabled())
        if fails:
            raise RuntimeError("drawing failed")

    was = gc.isenabled()
    if not enabled:
        gc.disable()
    try:
        with mock.patch("seaborn.regplot", side_effect=panel):
            if fails:
                with pytest.raises(RuntimeError):
                    graphs.data_relation(frame, y)
            else:
                graphs.data_relation(frame, y)
        assert gc.isenabled() == enabled
    finally:
        if was:
            gc.enable()
    assert during == [False]


def mixed_table(rng, rows, columns):
    frame = pd.DataFrame({f"feature_{k}": rng.normal(size=rows) * 10 ** (k % 4) for k in range(columns)})
    for k in range(1, columns, 5):  # category panels with their legends
        frame[f"feature_{k}"] = rng.choice([1.5, 2.5, 3.5], rows)
    return frame, frame["feature_0"].to_numpy() * 1e4 + rng.normal(size=rows) * 5e3


@pytest.mark.parametrize("columns, target", [(6, "value"), (13, "value"), (13, "label"), (22, "value")])
def test_the_title_and_every_panels_labels_stand_clear_of_each_other(columns, target):
    frame, value = mixed_table(np.random.default_rng(columns), 300, columns)
    y = (value > 0).astype(int) if target == "label" else value
    graphs.data_relation(frame, y)
    figure = plt.gcf()
    figure.canvas.draw()
    renderer = figure.canvas.get_renderer()
    # each panel with its tick labels, its axis labels and the offset of its numbers
    # (a panel's legend lies inside it)
    boxes = [ax.get_tightbbox(renderer, bbox_extra_artists=[]) for ax in cells_of(figure)]
    title = figure._suptitle.get_window_extent(renderer)
    for a, box in enumerate(boxes):
        assert title.y0 >= box.y1 or not (title.x1 > box.x0 and box.x1 > title.x0), a
        for b in range(a + 1, len(boxes)):
            other = boxes[b]
            overlap_x = min(box.x1, other.x1) - max(box.x0, other.x0)
            overlap_y = min(box.y1, other.y1) - max(box.y0, other.y0)
            assert overlap_x <= 1 or overlap_y <= 1, (a, b)
    outer = figure.get_tightbbox(renderer)  # in inches: everything inside the figure
    assert outer.x0 >= 0 and outer.y0 >= 0
    assert outer.x1 <= figure.get_figwidth() and outer.y1 <= figure.get_figheight()


def test_a_row_of_upright_names_leaves_the_other_rows_their_height():
    rng = np.random.default_rng(3)
    frame = pd.DataFrame({f"feature_{k}": rng.normal(size=60) for k in range(6)})
    frame.insert(1, "kind", rng.choice(["Self-employed professional", "Government employee",
                                        "Private sector staff"], 60))
    graphs.data_relation(frame, frame["feature_0"] * 40 + rng.normal(size=60) * 10 + 150)
    figure = plt.gcf()
    figure.canvas.draw()
    renderer = figure.canvas.get_renderer()
    cells = cells_of(figure)
    assert {t.get_rotation() for t in cells[1].get_xticklabels()} == {90.0}
    # the first row's gap holds the upright names; the last row keeps the room of one line
    names_bottom = cells[1].get_tightbbox(renderer, bbox_extra_artists=[]).y0
    assert names_bottom > cells[4].get_window_extent(renderer).y1
    for cell in cells:
        assert cell.get_position().height * figure.get_figheight() >= 0.55 * 4  # of its row's 4 inches
    assert figure.get_tightbbox(renderer).y0 <= 0.25  # no room left unused below the last row
