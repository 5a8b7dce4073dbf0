import os
import subprocess

import numpy as np
import pytest

CLI = os.environ.get("ZELOR_CLI", "zelor-cli")


@pytest.fixture
def run_cli(tmp_path):
    """Runs zelor-cli with the arguments, in a private settings folder; returns its output."""
    def run(*args, check=True):
        env = dict(os.environ, XDG_CONFIG_HOME=str(tmp_path / "config"))
        result = subprocess.run([CLI, *map(str, args)], capture_output=True, text=True, env=env)
        if check and result.returncode != 0:
            raise AssertionError(f"zelor-cli {' '.join(map(str, args))} failed: {result.stderr}")
        return result
    return run


def star_field(shape, seed=1, sky=1200.0, noise=40.0, dtype=np.uint16, stars=12):
    """A noisy sky with a few Gaussian stars, rows x columns (x channels when shape has 3 axes)."""
    rng = np.random.default_rng(seed)
    h, w = shape[:2]
    y, x = np.mgrid[0:h, 0:w]
    image = np.full((h, w), sky, dtype=np.float64) + 0.02 * x
    for _ in range(stars):
        cy, cx, peak = rng.uniform(0, h), rng.uniform(0, w), rng.uniform(500, 20000)
        image += peak * np.exp(-((y - cy) ** 2 + (x - cx) ** 2) / (2 * 1.6 ** 2))
    if len(shape) == 3:
        image = np.stack([image * f for f in (1.0, 0.8, 0.6)[: shape[2]]], axis=2)
    image = image + rng.normal(0, noise, image.shape)
    if np.dtype(dtype).kind == "u":
        top = np.iinfo(dtype).max
        return np.clip(np.round(image * (top / 65535.0)), 0, top).astype(dtype)
    return image.astype(dtype)
