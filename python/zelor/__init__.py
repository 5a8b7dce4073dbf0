"""ZELOR's noise reduction for astronomical images, from Python.

The very engine, file readers and writers of the zelor application and of zelor-cli:

    import zelor
    clean = zelor.denoise(image, auto=True, strength=3)      # numpy array in, same dtype out
    clean = zelor.denoise(ccd)                               # astropy NDData / CCDData too
    array, meta = zelor.read("m31.fits")
    zelor.write("m31-clean.fits", clean, meta)

Arrays are 2-D (gray), channels x rows x columns or rows x columns x channels (1 or 3
channels), of uint8, uint16, float32 or float64. Float samples keep their units (ADU, flux):
the filter's thresholds and amounts are fractions of the image's full scale, which runs from
the lower of 0 and its lowest sample to its highest sample. NaN samples are missing: the filter
leaves them out and they stay NaN.
"""

from __future__ import annotations

import os

import numpy as np

from . import _zelor
from ._zelor import Error, Parameters, _denoise, _noise

__all__ = ["Error", "Parameters", "denoise", "noise", "parameters", "read", "write"]

_INTEGER_KINDS = {np.dtype(np.uint8): "uint8", np.dtype(np.uint16): "uint16"}


def _nddata_types():
    try:
        from astropy.nddata import NDData
    except ImportError:  # astropy is optional
        return ()
    return (NDData,)


class _Layout:
    """How an array's axes hold the channels, and the way back."""

    def __init__(self, array):
        if array.ndim == 2:
            self.kind = "gray"
        elif array.ndim == 3 and array.shape[0] in (1, 3):
            self.kind = "chw"
        elif array.ndim == 3 and array.shape[2] in (1, 3):
            self.kind = "hwc"
        else:
            raise ValueError(
                "an image is a 2-D array, or a 3-D array with 1 or 3 channels first or last; got shape "
                + str(array.shape)
            )

    def planes(self, array):
        if self.kind == "gray":
            return array[np.newaxis, :, :]
        if self.kind == "hwc":
            return np.moveaxis(array, 2, 0)
        return array

    def back(self, planes):
        if self.kind == "gray":
            return planes[0]
        if self.kind == "hwc":
            return np.ascontiguousarray(np.moveaxis(planes, 0, 2))
        return planes


def _kind(dtype):
    if dtype in _INTEGER_KINDS:
        return _INTEGER_KINDS[dtype]
    if dtype in (np.dtype(np.float32), np.dtype(np.float64)):
        return "float"
    raise TypeError("zelor works on uint8, uint16, float32 and float64 samples, not " + str(dtype))


def parameters(source=None, **fields):
    """The noise-reduction parameters: the defaults, a .ZELOR-p file's (a path), or a copy of a
    Parameters object, with `fields` (radius=, order=, iterations=, dark=, dark_threshold=, ...)
    changed and checked as zelor-cli checks its options."""
    if source is None:
        base = Parameters()
    elif isinstance(source, Parameters):
        base = source
    elif isinstance(source, (str, bytes, os.PathLike)):
        base = Parameters.read(os.fsdecode(source))
    else:
        raise TypeError("params must be a zelor.Parameters or the path of a .ZELOR-p file")
    return base.replace(**fields) if fields else base


def _unwrap(data, origin):
    """The array of `data` (an ndarray or an astropy NDData), the origin its rows run from, and
    how to wrap a result like it."""
    nd_types = _nddata_types()
    if nd_types and isinstance(data, nd_types):
        array = np.asarray(data.data)
        mask = None if data.mask is None else np.asarray(data.mask, dtype=bool)
        if mask is not None and mask.any():
            array = array.astype(np.float64 if array.dtype == np.float64 else np.float32, copy=True)
            array[np.broadcast_to(mask, array.shape)] = np.nan

        def wrap(result):
            missing = np.isnan(result) if result.dtype.kind == "f" else None
            out_mask = mask if missing is None else (missing if mask is None else (mask | missing))
            kwargs = {"unit": data.unit, "meta": data.meta, "mask": out_mask}
            if getattr(data, "wcs", None) is not None:
                kwargs["wcs"] = data.wcs
            if type(data).__name__ == "CCDData" and data.unit is None:
                kwargs["unit"] = "adu"
            return type(data)(result, **kwargs)

        # FITS data (as astropy holds it) has its first row at the bottom.
        return _native(array), origin or "lower", wrap
    return _native(np.asarray(data)), origin or "upper", lambda result: result


def _native(array):
    """The array in the machine's byte order (FITS data come big-endian from astropy)."""
    return array if array.dtype.isnative else array.astype(array.dtype.newbyteorder("="))


def denoise(data, *, params=None, auto=False, strength=3.0, method="filter", border=None,
            threads=None, progress=None, origin=None, **fields):
    """The noise-reduced image of `data`, a new array of the same shape and dtype (or an NDData
    of the same type, its mask and unit kept).

    params   -- a Parameters object or the path of a .ZELOR-p file (default: the defaults);
                the keywords radius=, order=, iterations=, dark=, dark_threshold=,
                dark_amount=, bright=, bright_threshold=, bright_amount=, uniform_mask=,
                image_masks=, shadows_clip=, highlights_clip=, midtones= override it.
    auto     -- choose the parameters from the image's noise, to lower the background noise
                `strength` times (1.2 to 8), as zelor-cli denoise --auto --strength does.
    method   -- "filter", the edge-preserving filter, or "patch", non-local means over small
                patches (it keeps stars' profiles; it chooses its own parameters from the
                image's noise at `strength`, so params, the parameter keywords and border do
                not apply to it).
    border   -- what the filter reads beyond the edges: "zero", "mirror" or "missing"
                (default: zero; with auto, mirror for integer images, missing for float ones).
    threads  -- the engine's threads for this run (default: all cores).
    progress -- called with (done, total) while it runs; an exception it raises aborts the run.
    origin   -- "upper" when row 0 is the image's top row (default for arrays), "lower" when it
                is the bottom one (FITS; the default for astropy data). The filter is the same
                either way; the origin makes float results bit-identical with zelor-cli's.
    Ctrl-C aborts the run (KeyboardInterrupt)."""
    if method not in ("filter", "patch"):
        raise ValueError('method must be "filter" or "patch", not ' + repr(method))
    if method == "patch" and (params is not None or fields or border is not None):
        raise ValueError('method="patch" chooses its own parameters from the noise at strength= '
                         "(the filter's params, keywords and border do not apply)")
    p = parameters(params, **fields)
    array, row_origin, wrap = _unwrap(data, origin)
    kind = _kind(array.dtype)
    layout = _Layout(array)
    planes = layout.planes(array)
    if kind == "float" and planes.dtype != np.float32:
        planes = planes.astype(np.float32)
    result, _, _, _ = _denoise(np.ascontiguousarray(planes), kind, p, bool(auto), strength, border,
                               threads, progress, row_origin, None, method)
    if array.dtype == np.float64:
        result = result.astype(np.float64)
    return wrap(layout.back(result))


def noise(data, *, origin=None):
    """The background noise of each channel of `data` (an array or NDData), in its units: the
    per-pixel standard deviation of the sky, as zelor-cli stats reports it."""
    array, row_origin, _ = _unwrap(data, origin)
    kind = _kind(array.dtype)
    planes = _Layout(array).planes(array)
    if kind == "float" and planes.dtype != np.float32:
        planes = planes.astype(np.float32)
    return np.array(_noise(np.ascontiguousarray(planes), kind, row_origin))


def read(path, *, hdu=None):
    """The image of a TIFF, BMP, JPEG, FITS (also .fits.gz, .fz) or XISF file as (array,
    metadata), read by zelor's own readers. The array is rows x columns for gray images and
    channels x rows x columns for RGB; uint8 or uint16 for 8- and 16-bit files, float32 (the
    physical values, NaN where a sample is undefined) for FITS and float TIFF files. FITS
    images have their first row at the bottom, as astropy gives them (metadata "origin":
    "lower"). metadata holds "format", "bits_per_sample", "origin", "full_scale" (float
    images), "fits_header" (a list of (keyword, value, comment)) and "hdu" for FITS, "tiff"
    (the file's options) and "iptc" for TIFF. `hdu` chooses a FITS file's HDU by number or
    EXTNAME."""
    planes, meta = _zelor._read(os.fsdecode(path), None if hdu is None else str(hdu))
    return (planes[0] if planes.shape[0] == 1 else planes), meta


def write(path, data, metadata=None, *, overwrite=False, bits=None, origin=None):
    """Writes `data` (an array as denoise takes it) as TIFF (.tif, .tiff), FITS (.fit,
    .fits, .fts, .fits.gz, .fz) or XISF (.xisf; FITS header cards as its FITS keywords) through a temporary file renamed into place, as zelor-cli
    does. uint8 and uint16 arrays give 8- and 16-bit files, float arrays 32-bit float files
    (bits=16: 16-bit integers, FITS with BSCALE/BZERO keeping the values, NaN as BLANK; TIFF
    with NaN as 0). `metadata` (as read returns it) carries the FITS header, the TIFF options,
    the IPTC record and "history" (a FITS HISTORY text). FITS data is taken with its first row
    at the bottom unless metadata or `origin` says otherwise."""
    metadata = dict(metadata or {})
    array, _, _ = _unwrap(data, None)
    kind = _kind(array.dtype)
    planes = _Layout(array).planes(array)
    if kind == "float" and planes.dtype != np.float32:
        planes = planes.astype(np.float32)
    name = os.fsdecode(path).lower()
    fits_name = name.endswith((".fit", ".fits", ".fts", ".fit.gz", ".fits.gz", ".fts.gz", ".fz"))
    row_origin = origin or metadata.get("origin") or ("lower" if fits_name else "upper")
    if bits not in (None, 8, 16, 32):
        raise ValueError("bits must be 8, 16 or 32")
    _zelor._write(os.fsdecode(path), np.ascontiguousarray(planes), kind, metadata, row_origin,
                  bool(overwrite), bits or 0)
