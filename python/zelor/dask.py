"""ZELOR on Dask: images larger than memory filtered chunk by chunk, and batches of files
spread over a cluster's workers.

    import dask.array as da, zelor.dask
    mosaic = da.from_array(np.load("mosaic.npy", mmap_mode="r"), chunks=4096)
    clean = zelor.dask.denoise(mosaic, radius=2, dark_threshold=0.01)
    da.to_npy_stack("clean", clean)                     # or clean.store(...)
    zelor.dask.denoise_files(paths, "out", client=client, auto=True)

Every chunk is filtered with the samples around it that the filter reads (the kernel's half
width for each pass), and the edges of the whole image are read as the border mode says, so
the result equals the whole image's, sample for sample. A float image's full scale is taken
from the whole image first. An array that open_npy or open_fits made is filtered by one task per
chunk that reads the chunk and its margins straight from the file, so that no samples travel
between workers; store the result into create_npy's or create_fits's target.
"""

from __future__ import annotations

import os

import numpy as np

try:
    import dask
    import dask.array as da
except ImportError as error:  # pragma: no cover - only without Dask
    raise ImportError("zelor.dask needs Dask (Debian: python3-dask, python3-distributed)") from error

import zelor
from . import _zelor

__all__ = ["denoise", "denoise_files", "open_npy", "open_fits", "create_npy", "create_fits"]


class _Mapped:
    """A file's samples read and written where a task needs them: pickled as the file's name,
    so that every task reads the file itself instead of carrying its samples along. Runs of
    samples along the last axis go through os.preadv/os.pwritev straight into and out of the
    task's arrays (no memory map: its pages would count as the worker's resident memory)."""

    def __init__(self, path, offset, dtype, shape, writable=False):
        self.path, self.offset, self.shape = os.fsdecode(path), offset, tuple(shape)
        self.stored = np.dtype(dtype)                # as the file holds them (FITS: big-endian)
        self.dtype = self.stored.newbyteorder("=")   # as the tasks get them
        self.ndim, self.writable = len(self.shape), writable

    def _map(self):
        return np.memmap(self.path, mode="r+" if self.writable else "r", dtype=self.stored, offset=self.offset,
                         shape=self.shape)

    def _ranges(self, key):
        """The (start, stop) of each axis for a key of plain slices, else None."""
        if not isinstance(key, tuple):
            key = (key,)
        if len(key) != self.ndim or not all(isinstance(k, slice) for k in key):
            return None
        ranges = []
        for k, length in zip(key, self.shape):
            start, stop, step = k.indices(length)
            if step != 1:
                return None
            ranges.append((start, max(start, stop)))
        return ranges

    def _runs(self, ranges):
        """(file offset, index of the leading axes) of each contiguous run of the block `ranges`:
        the trailing axes that the block covers whole are merged into one run."""
        merged = self.ndim - 1
        while merged > 0 and ranges[merged] == (0, self.shape[merged]):
            merged -= 1
        strides = [int(s) for s in np.cumprod((1,) + self.shape[:0:-1])[::-1]]   # in samples, per axis
        first = self.offset + sum(s * a for s, (a, _) in zip(strides, ranges)) * self.stored.itemsize
        steps = [s * self.stored.itemsize for s in strides[:merged]]
        for index in np.ndindex(*[b - a for a, b in ranges[:merged]]):
            yield first + sum(s * i for s, i in zip(steps, index)), index

    def read(self, ranges):
        """The block `ranges` ((start, stop) per axis) in the tasks' byte order."""
        out = np.empty([b - a for a, b in ranges], dtype=self.stored)
        if out.size:
            with open(self.path, "rb", buffering=0) as file:
                descriptor = file.fileno()
                for offset, index in self._runs(ranges):
                    run = out[index]
                    if os.preadv(descriptor, [run], offset) == run.nbytes:
                        continue
                    view = memoryview(run.reshape(-1)).cast("B")   # a short read: the rest
                    while view.nbytes:
                        count = os.preadv(descriptor, [view], offset)
                        if count <= 0:
                            raise OSError("unexpected end of " + self.path)
                        view, offset = view[count:], offset + count
        if out.dtype != self.dtype:
            out = out.byteswap(inplace=True).view(self.dtype)
        return out

    def write(self, ranges, value):
        """Writes `value` into the block `ranges` of the file."""
        value = np.asarray(value, dtype=self.stored)
        if not value.size:
            return
        with open(self.path, "r+b", buffering=0) as file:
            descriptor = file.fileno()
            for offset, index in self._runs(ranges):
                run = np.ascontiguousarray(value[index])
                if os.pwritev(descriptor, [run], offset) == run.nbytes:
                    continue
                view = memoryview(run.reshape(-1)).cast("B")
                while view.nbytes:
                    count = os.pwritev(descriptor, [view], offset)
                    view, offset = view[count:], offset + count

    def __getitem__(self, key):
        ranges = self._ranges(key)
        if ranges is None:
            return np.array(self._map()[key], dtype=self.dtype)
        return self.read(ranges)

    def __setitem__(self, key, value):
        ranges = self._ranges(key)
        if ranges is not None:
            shape = tuple(b - a for a, b in ranges)
            self.write(ranges, np.broadcast_to(np.asarray(value), shape))
            return
        mapped = self._map()
        mapped[key] = value
        mapped.flush()


# The dask arrays open_npy and open_fits made, by name, with their files: denoise reads each
# chunk and the samples around it straight from the file.
_files = {}


def _from_mapped(mapped, chunks):
    array = da.from_array(mapped, chunks=chunks, asarray=False, fancy=False)
    _files[array.name] = mapped
    return array


def open_npy(path, chunks="auto"):
    """A .npy file as a dask array, each chunk mapped from the file by the task that reads it."""
    header = np.load(path, mmap_mode="r")
    mapped = _Mapped(path, header.offset, header.dtype, header.shape)
    del header
    return _from_mapped(mapped, chunks)


def create_npy(path, shape, dtype=np.float32):
    """A new .npy file of `shape` to store a dask array into (dask.array.store(array, target)),
    written chunk by chunk by the tasks that compute them."""
    np.lib.format.open_memmap(path, mode="w+", dtype=dtype, shape=tuple(shape)).flush()
    header = np.load(path, mmap_mode="r")
    return _Mapped(path, header.offset, header.dtype, header.shape, writable=True)


def _fits_data_offset(path, hdu):
    from astropy.io import fits
    with fits.open(path, memmap=True) as hdus:
        info = hdus.fileinfo(hdu)
        header = hdus[hdu].header
        if header.get("BSCALE", 1) != 1 or header.get("BZERO", 0) != 0 or header["BITPIX"] > 0:
            raise ValueError("open_fits maps float data (BITPIX -32 or -64) without scaling; "
                             "read scaled integers with zelor.read")
        shape = tuple(header["NAXIS%d" % axis] for axis in range(header["NAXIS"], 0, -1))
        dtype = ">f4" if header["BITPIX"] == -32 else ">f8"
        return info["datLoc"], dtype, shape


def open_fits(path, hdu=0, chunks="auto"):
    """The float image of a plain (uncompressed) FITS file as a dask array mapped from the
    file, rows as astropy gives them (the first row at the bottom: denoise it with
    origin="lower" for results identical to zelor-cli's)."""
    offset, dtype, shape = _fits_data_offset(path, hdu)
    return _from_mapped(_Mapped(path, offset, dtype, shape), chunks)


def create_fits(path, shape, header=None):
    """A new float FITS file (BITPIX -32) of `shape` (rows as astropy holds them) to store a
    dask array into, chunk by chunk; `header` (an astropy Header) is carried."""
    from astropy.io import fits
    header = fits.Header() if header is None else header.copy()
    stub = fits.PrimaryHDU(np.zeros((1,) * len(shape), dtype=np.float32), header=header)
    stub.header["BITPIX"] = -32
    for axis, length in enumerate(reversed(shape), start=1):
        stub.header["NAXIS%d" % axis] = length
    text = stub.header.tostring()
    data_bytes = int(np.prod(shape)) * 4
    with open(path, "wb") as out:
        out.write(text.encode("ascii"))
        out.truncate(len(text) + (data_bytes + 2879) // 2880 * 2880)
    return _Mapped(path, len(text), ">f4", shape, writable=True)


def _layout(array):
    """The axes of rows and columns and of the channels (None for gray) of a dask array."""
    if array.ndim == 2:
        return None
    if array.ndim == 3 and array.shape[0] in (1, 3):
        return 0
    if array.ndim == 3 and array.shape[2] in (1, 3):
        return 2
    raise ValueError("an image is a 2-D array, or a 3-D array with 1 or 3 channels first or last; got shape "
                     + str(array.shape))


def denoise(array, *, params=None, auto=False, strength=3.0, method="filter", border=None,
            threads=None, origin="upper", **fields):
    """zelor.denoise of a dask array, chunk by chunk: a lazy dask array of the same shape,
    chunks and dtype, equal sample for sample to zelor.denoise of the whole image. The keywords
    are those of zelor.denoise; the channels must lie in one chunk. `auto` and image masks
    need quantities of the whole image that are not yet gathered over chunks: they are
    refused for now."""
    if method != "filter":
        raise ValueError('method must be "filter", not ' + repr(method))
    p = zelor.parameters(params, **fields)
    if auto:
        raise NotImplementedError("zelor.dask.denoise: auto is not available chunk by chunk yet; "
                                  "choose the parameters on a piece with zelor.denoise(..., auto=True)")
    if p.image_masks:
        raise NotImplementedError("zelor.dask.denoise: image masks are not available chunk by chunk yet")
    array = da.asarray(array)
    kind = zelor._kind(array.dtype)
    channel_axis = _layout(array)
    if channel_axis is not None and len(array.chunks[channel_axis]) != 1:
        array = array.rechunk({channel_axis: -1})
    if border is not None and border not in ("zero", "mirror", "missing"):
        raise ValueError('border="' + str(border) + '": must be "zero", "mirror" or "missing"')

    scale = None
    if kind == "float":
        # One task per chunk gives both extremes: each chunk is read once (from a mapped file,
        # a few rows at a time).
        mapped = _files.get(array.name)
        if mapped is not None and mapped.shape == array.shape:
            tasks = [dask.delayed(_file_extremes)(mapped, ranges) for _, ranges in _chunk_ranges(array)]
        else:
            tasks = [dask.delayed(_extremes)(block) for block in array.to_delayed().ravel()]
        extremes = dask.compute(*tasks)
        low = float(np.fmin.reduce([e[0] for e in extremes]))
        high = float(np.fmax.reduce([e[1] for e in extremes]))
        if not np.isfinite(low) or not np.isfinite(high):
            scale = (0.0, 1.0)
        else:
            scale = (min(0.0, low), high if high > min(0.0, low) else min(0.0, low) + 1.0)

    half = _zelor._kernel_half(p)
    reach = half * p.iterations
    depth = {axis: (0 if axis == channel_axis else reach) for axis in range(array.ndim)}

    def filter_block(block):
        planes = block[np.newaxis] if channel_axis is None else np.moveaxis(block, channel_axis, 0)
        if kind == "float" and planes.dtype != np.float32:
            planes = planes.astype(np.float32)
        result, _, _, _ = _zelor._denoise(np.ascontiguousarray(planes), kind, p, False, strength, border,
                                          threads, None, origin, scale)
        result = result[0] if channel_axis is None else np.moveaxis(result, 0, channel_axis)
        return np.ascontiguousarray(result).astype(block.dtype, copy=False)

    mapped = _files.get(array.name)
    if mapped is not None and mapped.shape == array.shape:
        return _filter_from_file(mapped, array, filter_block, depth)
    # boundary="none": the image's own edges get no samples from outside, so that the border
    # mode reads there what it reads for the whole image.
    return array.map_overlap(filter_block, depth=depth, boundary="none", dtype=array.dtype, trim=True)


def _extremes(block):
    """The lowest and highest sample of a block, NaN ignored (NaN when all are)."""
    if not block.size:
        return np.nan, np.nan
    return float(np.fmin.reduce(block, axis=None)), float(np.fmax.reduce(block, axis=None))


def _file_extremes(mapped, ranges, samples=1 << 18):
    """_extremes of the block `ranges` of a mapped file, read a few rows at a time."""
    (top, bottom), rest = ranges[0], ranges[1:]
    step = max(1, samples // max(1, int(np.prod([b - a for a, b in rest]))))
    parts = [_extremes(mapped.read([(row, min(bottom, row + step))] + list(rest))) for row in range(top, bottom, step)]
    if not parts:
        return np.nan, np.nan
    return float(np.fmin.reduce([p[0] for p in parts])), float(np.fmax.reduce([p[1] for p in parts]))


def _chunk_ranges(array):
    """(index, (start, stop) per axis) of each chunk of a dask array."""
    starts = [np.concatenate(([0], np.cumsum(sizes))) for sizes in array.chunks]
    for index in np.ndindex(*[len(sizes) for sizes in array.chunks]):
        yield index, [(int(s[i]), int(s[i + 1])) for s, i in zip(starts, index)]


def _filter_chunk(mapped, ranges, depth, filter_block):
    """One chunk of a mapped file filtered: the chunk and the samples around it that the filter
    reads, no further than the image's edges, read from the file; the chunk's part returned."""
    around = [(max(0, a - depth[axis]), min(length, b + depth[axis]))
              for axis, ((a, b), length) in enumerate(zip(ranges, mapped.shape))]
    result = filter_block(mapped.read(around))
    inner = tuple(slice(a - c, b - c) for (a, b), (c, _) in zip(ranges, around))
    return result[inner]


def _filter_from_file(mapped, array, filter_block, depth):
    """denoise of an array that open_npy or open_fits made: one task per chunk that reads its
    own samples with their margins from the file, so that no chunk travels between workers."""
    from dask.highlevelgraph import HighLevelGraph
    name = "zelor-denoise-" + dask.base.tokenize(array.name, depth, filter_block)
    graph = {}
    for index, ranges in _chunk_ranges(array):
        graph[(name,) + index] = (_filter_chunk, mapped, ranges, depth, filter_block)
    return da.Array(HighLevelGraph.from_collections(name, graph, dependencies=[]), name, array.chunks,
                    dtype=array.dtype)


def _denoise_file(path, out_dir, keywords, suffix, overwrite):
    """One file of a batch: read, denoise, written through a temporary file renamed into place.
    Returns (path, output, None) or (path, None, error text)."""
    name = os.path.basename(os.fsdecode(path))
    stem = name
    for ending in (".fits.gz", ".fit.gz", ".fts.gz", ".fits.fz", ".fz", ".fits", ".fit", ".fts", ".tiff", ".tif",
                   ".jpeg", ".jpg", ".bmp"):
        if name.lower().endswith(ending):
            stem = name[: -len(ending)]
            break
    output = os.path.join(os.fsdecode(out_dir), stem + suffix)
    try:
        array, meta = zelor.read(path)
        keywords = dict(keywords)
        keywords.setdefault("origin", meta["origin"])
        result = zelor.denoise(array, **keywords)
        zelor.write(output, result, meta, overwrite=overwrite, origin=meta["origin"])
    except (zelor.Error, ValueError, TypeError, OSError, MemoryError) as error:
        return os.fsdecode(path), None, str(error)
    return os.fsdecode(path), output, None


def denoise_files(paths, out_dir, *, client=None, format="fits", overwrite=False, **keywords):
    """Denoises each file of `paths` into `out_dir` (made when missing), one file per task on
    the workers of `client` (a distributed.Client; without one, Dask's own scheduler). The
    outputs are named after the inputs (.fits, or .tif with format="tiff") and written
    atomically, as zelor-cli writes them. The keywords are those of zelor.denoise. Returns one
    (input, output, error) triple per file, in order: a failed file has output None and its
    error text, and does not stop the others."""
    suffix = {"fits": ".fits", "tiff": ".tif", "fits.gz": ".fits.gz", "fz": ".fits.fz"}.get(format)
    if suffix is None:
        raise ValueError('format must be "fits", "fits.gz", "fz" or "tiff"')
    os.makedirs(out_dir, exist_ok=True)
    tasks = [dask.delayed(_denoise_file, pure=False)(path, out_dir, keywords, suffix, overwrite) for path in paths]
    if client is not None:
        return list(client.gather(client.compute(tasks)))
    return list(dask.compute(*tasks))
