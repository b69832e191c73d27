"""A benchmark's figures held to the project's goals (the twin of goals.h).

Each figure is printed beside its goal and, when MIREL_BENCH_RESULTS names a
file, appended to it as one tab-separated line (figure, value, goal, "ok" or
"SHORT") that bench/run.sh shows in one table at the end. A figure that falls
short also gets one line on standard error naming it; `finish` exits with 1
when any did.

From a shell script or the page's benchmark: python3 goals.py
at-most|at-least FIGURE VALUE GOAL UNIT (exits 1 when the figure falls short)."""

import os
import sys


def _number(value):
    return f"{value:.0f}" if abs(value) >= 1000 else f"{value:.3g}"


class Goals:
    def __init__(self):
        self.short = False

    def _record(self, figure, value, goal, verdict):
        path = os.environ.get("MIREL_BENCH_RESULTS")
        if path:
            with open(path, "a") as f:
                f.write(f"{figure}\t{value}\t{goal}\t{verdict}\n")

    def _hold(self, figure, value, goal, unit, at_most):
        held = value <= goal if at_most else value >= goal
        shown = _number(value) + (f" {unit}" if unit else "")
        wanted = ("<= " if at_most else ">= ") + _number(goal) + (f" {unit}" if unit else "")
        print(f"{figure}: {shown} (goal: {wanted})" + ("" if held else "  SHORT"), flush=True)
        if not held:
            print(f"short of its goal: {figure} {shown} (goal: {wanted})", file=sys.stderr, flush=True)
            self.short = True
        self._record(figure, shown, wanted, "ok" if held else "SHORT")
        return held

    def at_most(self, figure, value, goal, unit):
        return self._hold(figure, value, goal, unit, True)

    def at_least(self, figure, value, goal, unit):
        return self._hold(figure, value, goal, unit, False)

    def not_measured(self, figure, why):
        """A goal nobody checked has not held."""
        print(f"{figure}: not measured ({why})  SHORT", flush=True)
        print(f"short of its goal: {figure} not measured ({why})", file=sys.stderr, flush=True)
        self.short = True
        self._record(figure, "not measured", why, "SHORT")

    def info(self, figure, value):
        """A figure shown beside the goals, held to none."""
        print(f"{figure}: {value}", flush=True)
        self._record(figure, value, "none", "-")

    def finish(self):
        sys.exit(1 if self.short else 0)


if __name__ == "__main__":
    if len(sys.argv) != 6 or sys.argv[1] not in ("at-most", "at-least"):
        sys.exit(__doc__.split("\n\n")[-1])
    _, kind, figure, value, goal, unit = sys.argv
    goals = Goals()
    (goals.at_most if kind == "at-most" else goals.at_least)(figure, float(value), float(goal), unit)
    goals.finish()
