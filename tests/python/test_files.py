import numpy as np
import pytest
import tifffile
import zelor
from astropy.io import fits

from conftest import star_field


def test_fits_reads_as_astropy_does_and_writes_back(tmp_path):
    data = star_field((30, 40), dtype=np.float32) * np.float32(1e-18)
    data[3, 4] = np.nan
    header = fits.Header()
    header["OBJECT"] = ("NGC 7000", "target")
    header["EXPTIME"] = (300.0, "seconds")
    header["BUNIT"] = "erg/s/cm2/A"
    source = tmp_path / "flux.fits"
    fits.PrimaryHDU(data, header).writeto(source)

    array, meta = zelor.read(source)
    assert array.dtype == np.float32 and meta["format"] == "fits" and meta["origin"] == "lower"
    np.testing.assert_array_equal(array, fits.getdata(source))
    cards = {key: (value, comment) for key, value, comment in meta["fits_header"]}
    assert cards["OBJECT"] == ("NGC 7000", "target")
    assert cards["EXPTIME"] == (300.0, "seconds")
    assert meta["full_scale"][1] == pytest.approx(float(np.nanmax(data)))

    copy = tmp_path / "copy.fits"
    zelor.write(copy, array, meta)
    np.testing.assert_array_equal(fits.getdata(copy), data)
    assert fits.getheader(copy)["BUNIT"] == "erg/s/cm2/A"
    with pytest.raises(zelor.Error, match="exists"):
        zelor.write(copy, array, meta)
    zelor.write(copy, array, meta, overwrite=True)


def test_sixteen_bit_fits_of_a_float_image_keeps_its_values_within_a_step(tmp_path):
    data = star_field((30, 40), dtype=np.float32) / np.float32(7.0)
    data[0, 0] = np.nan
    target = tmp_path / "sixteen.fits"
    zelor.write(target, data, bits=16)
    with fits.open(target) as hdus:
        assert hdus[0].header["BITPIX"] == 16
        back = hdus[0].data
    step = (np.nanmax(data) - min(0, np.nanmin(data))) / 65535
    assert np.isnan(back[0, 0])
    np.testing.assert_allclose(back[1:], data[1:], atol=step)


@pytest.mark.parametrize("dtype, photometric", [(np.uint8, "minisblack"), (np.uint16, "rgb"), (np.float32, "minisblack")])
def test_tiff_round_trips_through_our_reader_and_writer(tmp_path, dtype, photometric):
    shape = (20, 30, 3) if photometric == "rgb" else (20, 30)
    data = star_field(shape, dtype=dtype)
    source = tmp_path / "in.tif"
    tifffile.imwrite(source, data, photometric=photometric, description="a test frame")
    array, meta = zelor.read(source)
    expected = np.moveaxis(data, 2, 0) if data.ndim == 3 else data
    np.testing.assert_array_equal(array, expected)
    assert array.dtype == dtype and meta["tiff"]["description"] == "a test frame"
    target = tmp_path / "out.tif"
    zelor.write(target, array, meta)
    np.testing.assert_array_equal(tifffile.imread(target), data)


def test_unreadable_files_raise_our_messages(tmp_path):
    with pytest.raises(zelor.Error, match="Unsupported/unknown input file type"):
        zelor.read(tmp_path / "image.png")
    broken = tmp_path / "broken.fits"
    broken.write_bytes(b"SIMPLE  =                    T" + b" " * 50)
    with pytest.raises(zelor.Error):
        zelor.read(broken)
    with pytest.raises(zelor.Error, match="Unsupported/unknown output file type"):
        zelor.write(tmp_path / "out.png", np.zeros((4, 4), dtype=np.uint16))


def test_xisf_round_trip_keeps_values_and_keywords(tmp_path):
    data = star_field((20, 30, 3), dtype=np.float32)
    data[0, 0, 0] = np.nan
    target = tmp_path / "frame.xisf"
    zelor.write(target, data, {"fits_header": [("OBJECT", "M 42", "target"), ("EXPTIME", 120.0, "s")]})
    array, meta = zelor.read(target)
    assert meta["format"] == "xisf" and array.dtype == np.float32
    np.testing.assert_array_equal(array, np.moveaxis(data, 2, 0))
    cards = {key: value for key, value, _ in meta["fits_header"]}
    assert cards["OBJECT"] == "M 42" and cards["EXPTIME"] == 120.0


def test_xisf_through_the_command_line_keeps_its_format(tmp_path, run_cli):
    data = star_field((40, 50), dtype=np.float32)
    source = tmp_path / "frame.xisf"
    zelor.write(source, data)
    run_cli("denoise", source, "--out-dir", tmp_path / "out", "--format", "xisf", "--auto")
    result, meta = zelor.read(tmp_path / "out" / "frame.xisf")
    assert meta["format"] == "xisf"
    np.testing.assert_array_equal(result, zelor.denoise(data, auto=True))
