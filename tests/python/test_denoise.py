import signal
import threading

import numpy as np
import pytest
import tifffile
import zelor
from astropy.io import fits

from conftest import star_field


def cli_denoise_tiff(run_cli, tmp_path, array, *options):
    """zelor-cli denoise of `array` (rows x columns [x channels]) through a TIFF file."""
    source, result = tmp_path / "in.tif", tmp_path / "out.tif"
    tifffile.imwrite(source, array, photometric="rgb" if array.ndim == 3 else "minisblack")
    run_cli("denoise", source, "-o", result, "--overwrite", *options)
    return tifffile.imread(result)


@pytest.mark.parametrize(
    "shape, dtype, keywords, options",
    [
        ((64, 80), np.uint16, {}, []),
        ((64, 80, 3), np.uint16, {"radius": 2.5, "order": 2.0}, ["--radius", "2.5", "--order", "2"]),
        ((48, 50), np.uint8, {"dark": False, "bright_amount": 0.9}, ["--no-dark", "--bright-amount", "0.9"]),
        ((64, 80, 3), np.uint16, {"image_masks": True, "shadows_clip": 0.1},
         ["--image-masks", "--shadows-clip", "0.1"]),
        ((64, 80), np.uint16, {"auto": True, "strength": 4}, ["--auto", "--strength", "4"]),
        ((40, 30), np.uint16, {"border": "mirror", "iterations": 2}, ["--border", "mirror", "--iterations", "2"]),
    ],
)
def test_integer_images_match_the_command_line_bit_for_bit(tmp_path, run_cli, shape, dtype, keywords, options):
    image = star_field(shape, dtype=dtype)
    ours = zelor.denoise(image, **keywords)
    assert ours.dtype == image.dtype and ours.shape == image.shape
    np.testing.assert_array_equal(ours, cli_denoise_tiff(run_cli, tmp_path, image, *options))
    assert not np.array_equal(ours, image)


def test_float_fits_matches_the_command_line_bit_for_bit(tmp_path, run_cli):
    image = star_field((70, 90), dtype=np.float32) * np.float32(1e-20)  # a flux-calibrated frame
    image[10:14, 20:25] = np.nan
    source, result = tmp_path / "in.fits", tmp_path / "out.fits"
    fits.PrimaryHDU(image).writeto(source)
    run_cli("denoise", source, "-o", result, "--auto", "--fits-float")
    theirs = fits.getdata(result)
    ours = zelor.denoise(fits.getdata(source), auto=True, origin="lower")
    np.testing.assert_array_equal(ours, theirs)
    assert np.isnan(ours[10:14, 20:25]).all() and np.isfinite(ours[20:]).all()
    assert np.nanstd(ours - image) > 0


def test_layouts_and_dtypes_give_the_same_filter():
    gray = star_field((40, 50), dtype=np.float32)
    rgb = np.stack([gray, gray * 0.5, gray * 0.25])
    chw = zelor.denoise(rgb)
    hwc = zelor.denoise(np.moveaxis(rgb, 0, 2))
    np.testing.assert_array_equal(np.moveaxis(hwc, 2, 0), chw)
    np.testing.assert_array_equal(zelor.denoise(gray), zelor.denoise(gray[np.newaxis])[0])
    wide = zelor.denoise(gray.astype(np.float64))
    assert wide.dtype == np.float64
    np.testing.assert_array_equal(wide, zelor.denoise(gray).astype(np.float64))


@pytest.mark.parametrize(
    "array, error, text",
    [
        (np.zeros((4, 5, 6)), ValueError, "1 or 3 channels"),
        (np.zeros((4,)), ValueError, "2-D array"),
        (np.zeros((4, 5), dtype=np.int32), TypeError, "uint8, uint16, float32 and float64"),
    ],
)
def test_unusable_arrays_are_refused(array, error, text):
    with pytest.raises(error, match=text):
        zelor.denoise(array)


@pytest.mark.parametrize(
    "keywords, text",
    [
        ({"strength": 9}, "strength=9: Floating-point value out of range."),
        ({"border": "wrap"}, 'border="wrap"'),
        ({"method": "median"}, "method must be"),
        ({"dark_threshold": 0.0005}, "a 16-bit image's thresholds start at 0.001"),
    ],
)
def test_bad_keywords_are_refused(keywords, text):
    with pytest.raises(ValueError, match=text.replace(".", r"\.")):
        zelor.denoise(star_field((20, 20)), **keywords)


def test_float_images_accept_thresholds_below_the_16_bit_step():
    image = star_field((40, 40), dtype=np.float32)
    assert zelor.denoise(image, dark_threshold=0.0005, bright_threshold=0.0002).dtype == np.float32


def test_progress_is_reported_and_an_exception_in_it_aborts():
    calls = []
    zelor.denoise(star_field((60, 60)), progress=lambda done, total: calls.append((done, total)))
    assert calls and all(0 <= d <= t for d, t in calls)
    assert calls[-1][0] == calls[-1][1]

    class Stop(Exception):
        pass

    def stop(done, total):
        if done > total // 4:
            raise Stop()

    with pytest.raises(Stop):
        zelor.denoise(star_field((60, 60)), progress=stop)


def test_ctrl_c_aborts_a_run():
    # A kernel of 10 pixels radius on 2000 x 2000 pixels runs for minutes; the interrupt
    # arrives after a fraction of a second.
    image = np.zeros((2000, 2000), dtype=np.uint16)
    timer = threading.Timer(0.3, lambda: signal.raise_signal(signal.SIGINT))
    timer.start()
    try:
        with pytest.raises(KeyboardInterrupt):
            zelor.denoise(image, radius=10, order=0.4, threads=2)
    finally:
        timer.cancel()


def test_nan_stays_missing_and_the_rim_beside_it_keeps_its_level():
    sky = np.full((50, 60), 100.0, dtype=np.float32)
    sky[:, :8] = np.nan  # a registration border
    result = zelor.denoise(sky, radius=3, border="missing")
    assert np.isnan(result[:, :8]).all()
    np.testing.assert_allclose(result[:, 8:], 100.0, rtol=1e-5)


def test_noise_is_read_in_the_arrays_units():
    rng = np.random.default_rng(3)
    flat = rng.normal(0.0015, 1.5e-5, (256, 256)).astype(np.float32)
    assert zelor.noise(flat)[0] == pytest.approx(1.5e-5, rel=0.1)
    counts = np.clip(np.round(rng.normal(1000, 30, (256, 256, 3))), 0, 65535).astype(np.uint16)
    np.testing.assert_allclose(zelor.noise(counts), 30, rtol=0.1)


@pytest.mark.parametrize("shape", [(60, 70), (60, 70, 3)])
def test_patch_method_matches_the_command_line_bit_for_bit(tmp_path, run_cli, shape):
    image = star_field(shape)
    ours = zelor.denoise(image, method="patch", strength=3.66)
    np.testing.assert_array_equal(ours, cli_denoise_tiff(run_cli, tmp_path, image, "--method", "patch",
                                                          "--strength", "3.66"))
    assert zelor.noise(ours).max() < zelor.noise(image).min()


def test_patch_method_refuses_the_filters_parameters():
    with pytest.raises(ValueError, match="chooses its own parameters"):
        zelor.denoise(star_field((20, 20)), method="patch", radius=2)
