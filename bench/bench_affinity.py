"""Calls per second of TrainAffinityModel.predict against Cornac's own rank.

Run:  PYTHONPATH=src python bench/bench_affinity.py [--quick]

One table of 100,000 users and 1,000,000 interactions (20,000 items, ratings 1 to 5,
user ids that do not follow their order of first appearance) trains one MF model
through the trainer. The same users are then asked for, in the same order, through
`predict` (user id in, top 10 items and their scores out) and through the trained
model's `rank` called directly with each user's index looked up beforehand. Printed:
calls per second of each, the ratio predict/rank and the wrapper's overhead (target:
under 10%). Best of a few rounds, the two sides alternating. Cornac's scoring runs
on one OpenMP thread unless OMP_NUM_THREADS says otherwise: on a shared machine its
threads otherwise wait on each other for longer than the work takes.

This is a benchmark, not a test: CI does not run it.
"""
import argparse
import os
import time
import warnings

os.environ.setdefault("OMP_NUM_THREADS", "1")

import numpy as np
import pandas as pd
from cornac.models import MF

from quorvia.training.recommsys.affinity import TrainAffinityModel

warnings.filterwarnings("ignore")


def interactions(users, rows, items, seed=3):
    rng = np.random.default_rng(seed)
    ids = rng.choice(np.arange(10_000_000, 99_999_999), size=users, replace=False)
    # every user has a row; the rest are drawn at random
    user_rows = np.concatenate([ids, rng.choice(ids, size=rows - users)])
    rng.shuffle(user_rows)
    return pd.DataFrame({
        "user_id": user_rows,
        "item_id": rng.integers(0, items, size=rows) + 500_000,
        "rating": rng.integers(1, 6, size=rows),
    })


def rate(fn, calls, rounds):
    best = np.inf
    for _ in range(rounds):
        start = time.perf_counter()
        fn()
        best = min(best, time.perf_counter() - start)
    return calls / best


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--quick", action="store_true", help="a tenth of the table")
    args = parser.parse_args()
    users, rows, items = (10_000, 100_000, 2_000) if args.quick else (100_000, 1_000_000, 20_000)

    frame = interactions(users, rows, items)
    start = time.perf_counter()
    trainer = TrainAffinityModel(MF(k=10, max_iter=2, seed=1, verbose=False), frame, "user_id")
    built = time.perf_counter() - start
    start = time.perf_counter()
    model = trainer.run()
    trained = time.perf_counter() - start
    print(f"table: {users:,} users, {rows:,} interactions, {items:,} items; "
          f"trainer built in {built:.2f} s, trained in {trained:.2f} s")

    rng = np.random.default_rng(11)
    asked = [int(u) for u in rng.choice(frame["user_id"].unique(), size=1_000, replace=False)]
    index = [trainer.dataset.uid_map[u] for u in asked]
    assert trainer.predict(asked[0])["Items"] == list(model.rank(user_idx=index[0])[0][:10])

    def ours():
        for u in asked:
            trainer.predict(u)

    def reference():
        for i in index:
            model.rank(user_idx=i)

    ours_rate = reference_rate = 0.0
    for _ in range(3):  # alternate, so that both sides meet the same machine state
        reference_rate = max(reference_rate, rate(reference, len(asked), 2))
        ours_rate = max(ours_rate, rate(ours, len(asked), 2))
    ratio = ours_rate / reference_rate
    overhead = reference_rate / ours_rate - 1
    print(f"predict: {ours_rate:,.0f} calls/s   rank: {reference_rate:,.0f} calls/s   "
          f"ratio predict/rank {ratio:.3f}   overhead {overhead:+.1%} (target under 10%)"
          + ("" if overhead < 0.10 else "   SHORT"))


if __name__ == "__main__":
    main()
