# SPDX-License-Identifier: MIT
"""pytest fixtures: a vornd-sim per test.

    @pytest.mark.vorn_sim(agents=1, delay_ms=50)
    def test_x(vorn_sim): ...              # settings through the marker

    def test_y(vorn_sim_factory):
        a = vorn_sim_factory(role="agent")  # as many as the test wants

Every simulator a test started is ended when the test ends.
"""

from __future__ import annotations

from typing import Callable, Iterator

import pytest

from .sim import Setting, Simulator


def pytest_configure(config: pytest.Config) -> None:
    config.addinivalue_line("markers", "vorn_sim(**settings): settings of the vorn_sim fixture's simulator")


@pytest.fixture
def vorn_sim_factory() -> Iterator[Callable[..., Simulator]]:
    """A function that starts a Simulator with the given settings."""
    started = []

    def make(**settings: Setting) -> Simulator:
        sim = Simulator(**settings)
        sim.start()
        started.append(sim)
        return sim

    try:
        yield make
    finally:
        for sim in reversed(started):
            sim.stop()


@pytest.fixture
def vorn_sim(request: pytest.FixtureRequest, vorn_sim_factory: Callable[..., Simulator]) -> Simulator:
    """A running Simulator, with the settings of the test's vorn_sim marker."""
    marker = request.node.get_closest_marker("vorn_sim")
    return vorn_sim_factory(**(marker.kwargs if marker else {}))
